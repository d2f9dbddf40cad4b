/*
 * Lists the recognition languages from the data files in a folder, and picks or checks languages
 * against such a list. Only the folder queries read the disk; the choices work on the list passed
 * in, so they know the folder as it was when listed. A folder that cannot be read gives an empty
 * list or false, not an exception.
 */
#include "server/documents/ocr_languages.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <system_error>
#include <utility>

namespace norvane::server {

namespace {

constexpr std::string_view kDataSuffix = ".traineddata";
constexpr std::string_view kScriptDetection = "osd";
constexpr std::string_view kPreferred = "eng";

// The scripts of the languages pages are expected in; the script names are the detector's.
constexpr std::array<std::pair<std::string_view, std::string_view>, 2> kLanguageOfScript{{
    {"Latin", "eng"},
    {"Cyrillic", "rus"},
}};

bool installed(std::string_view language, const std::vector<std::string>& languages) {
    return std::find(languages.begin(), languages.end(), language) != languages.end();
}

}  // namespace

std::filesystem::path ocrDataFolder() {
    const char* prefix = std::getenv("TESSDATA_PREFIX");
    if (prefix != nullptr && *prefix != '\0') {
        return prefix;
    }
    return "/usr/share/tesseract-ocr/5/tessdata";
}

std::vector<std::string> installedOcrLanguages(const std::filesystem::path& folder) {
    std::vector<std::string> languages;
    std::error_code error;
    // A file that cannot be examined is only skipped: the increment sets `error` anew before the
    // loop tests it.
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (!name.ends_with(kDataSuffix) || !entry->is_regular_file(error)) {
            continue;
        }
        std::string language = name.substr(0, name.size() - kDataSuffix.size());
        if (!language.empty() && language != kScriptDetection) {
            languages.push_back(std::move(language));
        }
    }
    std::sort(languages.begin(), languages.end());
    return languages;
}

bool scriptDetectionInstalled(const std::filesystem::path& folder) {
    std::error_code error;
    return std::filesystem::is_regular_file(
        folder / (std::string(kScriptDetection) + std::string(kDataSuffix)), error);
}

std::optional<std::string> languageForScript(std::string_view script,
                                             const std::vector<std::string>& installedLanguages) {
    // The script's own language counts only when installed: a Cyrillic page with "eng" and "deu"
    // installed falls through to "eng".
    for (const auto& [name, language] : kLanguageOfScript) {
        if (name == script && installed(language, installedLanguages)) {
            return std::string(language);
        }
    }
    if (installed(kPreferred, installedLanguages)) {
        return std::string(kPreferred);
    }
    if (installedLanguages.empty()) {
        return std::nullopt;
    }
    return installedLanguages.front();
}

bool languagesInstalled(std::string_view request, const std::vector<std::string>& languages) {
    if (request.empty()) {
        return false;
    }
    // "eng+rus" is checked as "eng" (0 to 3), then "rus" (4 to 7), and start = 8 ends the loop.
    // Because start may equal the size, "eng+" still has its empty last part looked up, which no
    // listed data file matches.
    for (std::size_t start = 0; start <= request.size();) {
        const std::size_t end = std::min(request.find('+', start), request.size());
        if (!installed(request.substr(start, end - start), languages)) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

}  // namespace norvane::server
