#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace norvane::server::scanning {

enum class InputSource { Platen, Feeder };
enum class ColorMode { BlackAndWhite1, Grayscale8, RGB24 };

// A region of the scan surface in 1/300 inch, from its top-left corner.
struct ScanRegion {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// What a page job scans: whatever page asked for it, the usual defaults are platen, colour, JPEG,
// 300 dpi and the whole surface.
struct ScanSettings {
    InputSource source = InputSource::Platen;
    bool duplex = false;
    ColorMode colorMode = ColorMode::RGB24;
    std::string documentFormat = "image/jpeg";
    std::int32_t xResolution = 300;
    std::int32_t yResolution = 300;
    std::optional<ScanRegion> region;
    // The client takes the feeder's pages as one document where the format holds several.
    bool concatenate = false;
};

// Whether the job's pages go into one document: the feeder's, asked for as one, in a format that
// holds several pages (PDF).
bool inOneDocument(const ScanSettings& settings);

// The document formats a page job writes, in the order they are offered.
inline constexpr const char* kDocumentFormats[] = {"image/jpeg", "image/png", "application/pdf"};

// The file extension the scanner layer writes a document format with; nothing for a format that
// is not offered.
std::optional<std::string> extensionOf(std::string_view documentFormat);

std::string_view colorModeName(ColorMode mode);
std::string_view inputSourceName(InputSource source);

}  // namespace norvane::server::scanning
