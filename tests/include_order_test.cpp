// The layers of the source tree, kept by its #include lines: each folder of the programs may
// include only the folders its row below allows, all of which lie beneath it in the order the
// README's "Layout" table gives. A new folder, an include against the order, or a README that
// lists the server's folders in another order fails here.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/source_tree.h"

namespace norvane::testing {
namespace {

namespace fs = std::filesystem;

struct Layer {
    std::string folder;
    // The folders below it that it may include; its own files it always may.
    std::set<std::string> includes;
};

// From the bottom up.
const std::vector<Layer> kLayers = {
    {"common", {}},
    {"common/discovery", {"common"}},
    {"common/protocol", {"common"}},
    {"server/settings", {}},
    {"server/imaging", {"common"}},
    {"server/documents", {"common", "server/settings", "server/imaging"}},
    {"server/delivery", {"common"}},
    {"server/scanner", {"common", "server/settings", "server/imaging"}},
    {"server/sane", {"common", "server/settings", "server/imaging", "server/scanner"}},
    {"server/buttons", {"common", "server/imaging", "server/scanner"}},
    {"server/connection", {"common", "common/protocol", "server/scanner"}},
    {"server/command", {"common", "common/protocol", "server/scanner", "server/connection"}},
    {"server/scanjob",
     {"common", "common/protocol", "server/imaging", "server/documents", "server/scanner",
      "server/connection"}},
    {"server/http", {"common"}},
    {"server/scanning",
     {"common", "server/settings", "server/imaging", "server/documents", "server/scanner",
      "server/http"}},
    {"server/escl",
     {"common", "server/imaging", "server/scanner", "server/http", "server/scanning"}},
    {"server/web",
     {"common", "server/imaging", "server/documents", "server/scanner", "server/http",
      "server/scanning"}},
    {"server/site",
     {"common", "server/scanner", "server/http", "server/scanning", "server/escl", "server/web"}},
    {"server/shell",
     {"common", "common/discovery", "server/settings", "server/imaging", "server/documents",
      "server/delivery", "server/scanner", "server/sane", "server/buttons", "server/connection",
      "server/command", "server/scanjob", "server/http", "server/scanning", "server/escl",
      "server/web", "server/site"}},
    {"server/app", {"common", "server/shell"}},
    {"client/core", {"common", "common/protocol"}},
    {"client/document", {}},
    {"client/session", {"common", "common/discovery", "client/core"}},
    {"client/app",
     {"common", "common/discovery", "client/core", "client/session", "client/document"}},
};

// The trees of program code whose folders are layers.
const char* const kTrees[] = {"common", "server", "client"};

// Where each layer stands in kLayers.
std::map<std::string, std::size_t> positions() {
    std::map<std::string, std::size_t> position;
    for (std::size_t i = 0; i < kLayers.size(); ++i) {
        position[kLayers[i].folder] = i;
    }
    return position;
}

// The folder of a file, as written relative to the source tree.
std::string folderOf(const fs::path& relative) {
    return relative.parent_path().generic_string();
}

struct Include {
    std::string file;
    int line = 0;
    std::string target;
};

// The #include "..." lines of every source file of the trees, by the folder of the file.
std::map<std::string, std::vector<Include>> includesByFolder() {
    const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::map<std::string, std::vector<Include>> byFolder;
    for (const char* tree : kTrees) {
        for (const auto& entry : fs::recursive_directory_iterator(sourceTree() / tree)) {
            const fs::path path = entry.path();
            if (!entry.is_regular_file() ||
                (path.extension() != ".h" && path.extension() != ".cpp")) {
                continue;
            }
            const fs::path relative = fs::relative(path, sourceTree());
            auto& includes = byFolder[folderOf(relative)];
            std::ifstream file(path);
            std::string text;
            for (int line = 1; std::getline(file, text); ++line) {
                std::smatch match;
                if (std::regex_search(text, match, include)) {
                    includes.push_back({relative.generic_string(), line, match[1]});
                }
            }
        }
    }
    return byFolder;
}

TEST(IncludeOrderTest, EveryAllowedIncludeRunsDownward) {
    const auto position = positions();
    for (std::size_t i = 0; i < kLayers.size(); ++i) {
        for (const std::string& below : kLayers[i].includes) {
            const auto found = position.find(below);
            ASSERT_NE(found, position.end()) << kLayers[i].folder << " names " << below;
            EXPECT_LT(found->second, i)
                << kLayers[i].folder << " may include " << below << ", which stands above it";
        }
    }
}

TEST(IncludeOrderTest, EveryIncludeKeepsTheLayers) {
    const auto position = positions();
    std::ostringstream faults;
    for (const auto& [folder, includes] : includesByFolder()) {
        const auto layer = position.find(folder);
        if (layer == position.end()) {
            faults << folder << "/ is no layer: give it a row in the table\n";
            continue;
        }
        const std::set<std::string>& allowed = kLayers[layer->second].includes;
        for (const Include& include : includes) {
            const std::string target = folderOf(include.target);
            if (!position.contains(target)) {
                // Not a folder of the programs (a generated header, a file of the tests).
                continue;
            }
            if (target != folder && !allowed.contains(target)) {
                faults << include.file << ":" << include.line << " includes " << include.target
                       << ", but " << folder << "/ may not include " << target << "/\n";
            }
        }
    }
    EXPECT_EQ(faults.str(), "");
}

// Each server folder is built as a library of its own (programs beside it are fine), so that the
// build links the layers as their includes use them.
TEST(IncludeOrderTest, EveryServerFolderIsALibrary) {
    for (const Layer& layer : kLayers) {
        const fs::path folder = sourceTree() / layer.folder;
        if (!layer.folder.starts_with("server/") || !fs::exists(folder)) {
            continue;
        }
        std::ifstream build(folder / "CMakeLists.txt");
        std::stringstream text;
        text << build.rdbuf();
        const std::string name = "norvane_server_" + folder.filename().string();
        EXPECT_TRUE(text.str().find("add_library(" + name + " ") != std::string::npos ||
                    text.str().find("add_library(" + name + "\n") != std::string::npos)
            << layer.folder << "/CMakeLists.txt makes no library " << name;
    }
}

// The server's folders in the order the README's "Layout" table lists them, one a row.
std::vector<std::string> serverFoldersInTheReadme() {
    std::ifstream readme(sourceTree() / "README.md");
    const std::regex row(R"(^\| `(server/[a-z_]+)/`)");
    std::vector<std::string> folders;
    bool inLayout = false;
    for (std::string line; std::getline(readme, line);) {
        if (line.starts_with("## ")) {
            inLayout = line == "## Layout";
            continue;
        }
        std::smatch match;
        if (inLayout && std::regex_search(line, match, row)) {
            folders.push_back(match[1]);
        }
    }
    return folders;
}

TEST(IncludeOrderTest, TheReadmeListsTheServerFoldersInTheirOrder) {
    std::vector<std::string> layers;
    for (const Layer& layer : kLayers) {
        if (layer.folder.starts_with("server/") && fs::exists(sourceTree() / layer.folder)) {
            layers.push_back(layer.folder);
        }
    }
    EXPECT_EQ(serverFoldersInTheReadme(), layers);
}

}  // namespace
}  // namespace norvane::testing
