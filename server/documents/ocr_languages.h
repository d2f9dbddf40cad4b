#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvane::server {

// Where the recogniser's data lives: TESSDATA_PREFIX when it is set (as the library itself reads
// it), else the folder Debian's tesseract-ocr-* packages install into.
std::filesystem::path ocrDataFolder();

// The recognition languages whose data is installed in `folder` ("eng", "rus", ...: the names of
// its *.traineddata files, sorted), without the script detection data "osd", which recognises no
// text. Empty when the folder is missing: the server then offers no text recognition.
std::vector<std::string> installedOcrLanguages(const std::filesystem::path& folder);

// Whether script and orientation detection can run (osd.traineddata is installed in `folder`).
bool scriptDetectionInstalled(const std::filesystem::path& folder);

// The language a page of the detected script is recognised in, among those installed: English
// for Latin pages, Russian for Cyrillic ones. A script of no installed language, or none
// detected, takes English when it is there, else the first installed language; nothing when
// none is installed. A single language per page, because recognising in several at once writes
// Cyrillic look-alikes into Latin words (and the other way round), which searches then miss.
std::optional<std::string> languageForScript(std::string_view script,
                                             const std::vector<std::string>& installed);

// Whether every part of a language request such as "eng+rus" is installed.
bool languagesInstalled(std::string_view request, const std::vector<std::string>& installed);

}  // namespace norvane::server
