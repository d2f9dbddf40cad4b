#pragma once

#include <leptonica/allheaders.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

// A document feeder of the scriptable SANE backend whose pages are picture files, for tests and
// benchmarks that scan known pages through the real server.
namespace norvane::testing {

inline constexpr int kFeederDpi = 300;

// Writes `pages` as page-1.pnm, page-2.pnm, ... into `folder`, as the feeder brings them.
inline void writeFeederPages(const std::filesystem::path& folder, const std::vector<PIX*>& pages) {
    std::filesystem::create_directories(folder);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const std::filesystem::path file = folder / ("page-" + std::to_string(i + 1) + ".pnm");
        if (pixWrite(file.c_str(), pages[i], IFF_PNM) != 0) {
            throw std::runtime_error("cannot write " + file.string());
        }
    }
}

// The profile of an A4 sheet-fed scanner at 300 dpi (gray or colour) under each of `names`
// (SANE names them "fakescan:NAME", their make and model is "Fakevendor Docs NAME"), whose
// `pages` pages are those writeFeederPages wrote into `folder`, each `startDelay` milliseconds
// apart.
inline std::string feederProfile(const std::filesystem::path& folder,
                                 const std::vector<std::string>& names, int pages,
                                 int startDelay = 0) {
    std::string profile;
    for (const std::string& name : names) {
        profile += "device|" + name + "|Fakevendor|Docs " + name +
                   "|sheetfed scanner\n"
                   "string|source|ADF|ADF\n"
                   "string|mode|Gray|Gray;Color\n"
                   "int|resolution|dpi|300|list|150;300\n"
                   "fixed|tl-x|mm|0|range|0;210;0\n"
                   "fixed|tl-y|mm|0|range|0;297;0\n"
                   "fixed|br-x|mm|210|range|0;210;0\n"
                   "fixed|br-y|mm|297|range|0;297;0\n"
                   "picture|Gray|gray|8\n"
                   "picture|Color|rgb|8\n"
                   "feeder|source|ADF\n"
                   "pages|" +
                   std::to_string(pages) + "\nstart-delay|" + std::to_string(startDelay) +
                   "\npages-from|" + (folder / "page-%d.pnm").string() + "|" +
                   std::to_string(kFeederDpi) + "\n";
    }
    return profile;
}

}  // namespace norvane::testing
