/*
 * Builds the paths that scanned pages are saved under and turns a TIFF compression entry into its
 * tag value. The path functions only join text and look at no file, so whether a name is taken is
 * for the caller to find out, who can then pass the finished path to numberedFileName() with a
 * rising number.
 */
#include "client/core/page_files.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

namespace norvane::client {

namespace {

// The slash in the prefix is what separates folder and file name, so a folder typed with a slash
// at its end gives two in a row.
constexpr std::string_view kSingleFilePrefix = "/img_";
// The prefix of a feeder page's file name; the same in every interface language.
constexpr std::string_view kFeederPagePrefix = "/img-";

std::string lowerCase(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

}  // namespace

// The whole text must match, letter case included: "LZW compression" gives 5, but "LZW" falls
// through to 1.
std::int32_t TiffCompressionCode(std::string_view entryText) {
    struct Entry {
        std::string_view text;
        std::int32_t code;
    };
    static constexpr Entry kCodes[] = {
        {"No compression", 1},    {"CCITT Huffman RLE", 2}, {"CCITT Group 3 fax", 3},
        {"CCITT Group 4 fax", 4}, {"LZW compression", 5},   {"JPEG DCT", 7},
        {"Generic RLE", 32773},
    };
    for (const Entry& entry : kCodes) {
        if (entry.text == entryText) {
            return entry.code;
        }
    }
    return 1;
}

// "04/01/2027 18:26:44" becomes "04-01-2027 18-26-44"; the space stays.
std::string nameStamp(std::string dateTimeText) {
    std::replace(dateTimeText.begin(), dateTimeText.end(), ':', '-');
    std::replace(dateTimeText.begin(), dateTimeText.end(), '/', '-');
    return dateTimeText;
}

// Puts the type in lower case, "JPG" giving ".jpg", while the feeder names below keep it as
// passed.
std::string singleJobFileName(std::string_view folder, std::string_view stamp,
                              std::string_view fileType) {
    return std::string(folder)
        .append(kSingleFilePrefix)
        .append(stamp)
        .append(".")
        .append(lowerCase(fileType));
}

std::string feederPageFileName(std::string_view folder, std::int32_t page, std::string_view stamp,
                               std::string_view fileType) {
    return std::string(folder)
        .append(kFeederPagePrefix)
        .append(std::to_string(page))
        .append("_")
        .append(stamp)
        .append(".")
        .append(fileType);
}

std::string feederDocumentFileName(std::string_view folder, std::string_view stamp,
                                   std::string_view fileType) {
    return std::string(folder).append(kSingleFilePrefix).append(stamp).append(".").append(fileType);
}

std::string numberedFileName(std::string_view name, int n) {
    if (n <= 1) {
        return std::string(name);
    }
    const auto slash = name.rfind('/');
    const auto dot = name.rfind('.');
    // A dot counts only after the first character of the last path part. In "/a.b/img" it lies
    // before the slash and in "/a/.x" right after it, so both get the number at the end;
    // "/a/img.jpg" with 2 gives "/a/img (2).jpg".
    const bool hasExtension =
        dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash + 1);
    const std::size_t cut = hasExtension ? dot : name.size();
    return std::string(name.substr(0, cut))
        .append(" (")
        .append(std::to_string(n))
        .append(")")
        .append(name.substr(cut));
}

std::string sortableStamp(std::time_t time) {
    std::tm local{};
    ::localtime_r(&time, &local);
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d_%H-%M-%S", &local);
    return std::string(text, length);
}

std::string sortableFeederPageFileName(std::string_view folder, std::int32_t page,
                                       std::string_view runStamp, std::string_view fileType) {
    char number[16];
    // Three digits at least, not at most: 7 gives "007" and 1000 stays "1000". The buffer holds
    // any 32-bit number.
    std::snprintf(number, sizeof number, "%03d", page);
    return std::string(folder)
        .append(kSingleFilePrefix)
        .append(runStamp)
        .append("_")
        .append(number)
        .append(".")
        .append(fileType);
}

}  // namespace norvane::client
