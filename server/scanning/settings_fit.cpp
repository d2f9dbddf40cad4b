/*
 * Checks requested scan settings against what a device offers, and puts settings into words for
 * the log. settingsConflict() returns at the first mismatch and changes the settings only at its
 * end, when it cuts the region, so refused settings stay as they came.
 */
#include "server/scanning/settings_fit.h"

#include <algorithm>

#include "server/scanner/scanner_access.h"

namespace norvane::server::scanning {

std::int32_t pixelTypeOf(ColorMode mode) {
    return mode == ColorMode::BlackAndWhite1 ? kPixelBlackWhite
           : mode == ColorMode::Grayscale8   ? kPixelGray
                                             : kPixelRgb;
}

std::string settingsConflict(const SourceDescription& device, ScanSettings& settings) {
    if (settings.source == InputSource::Feeder ? !device.feeder : !device.flatbed) {
        return "no such input source";
    }
    // Duplex counts only for the feeder: a platen request with the flag set passes.
    if (settings.duplex && settings.source == InputSource::Feeder && !device.duplex) {
        return "no duplex feeder";
    }
    const auto& types = device.pixelTypes;
    if (std::find(types.begin(), types.end(), pixelTypeOf(settings.colorMode)) == types.end()) {
        return "colour mode not offered";
    }
    if (!extensionOf(settings.documentFormat)) {
        return "document format not offered";
    }
    const auto& dpis = device.resolutions;
    // Both resolutions must be equal, so looking up one of them covers both.
    if (settings.xResolution != settings.yResolution ||
        std::find(dpis.begin(), dpis.end(), settings.xResolution) == dpis.end()) {
        return "resolution not offered";
    }
    if (settings.region) {
        const auto width = static_cast<std::int32_t>(device.width * 300);
        const auto height = static_cast<std::int32_t>(device.height * 300);
        ScanRegion& region = *settings.region;
        // Tested before the cut, which would otherwise leave a width or height of zero or less.
        if (region.x >= width || region.y >= height) {
            return "region outside the scan surface";
        }
        // On a surface 8.5 inches wide, `width` is 2550; a region at x 300 asking for 2550 is cut
        // to 2250.
        region.width = std::min(region.width, width - region.x);
        region.height = std::min(region.height, height - region.y);
    }
    return {};
}

std::string describeSettings(const ScanSettings& settings) {
    std::string text = std::string(inputSourceName(settings.source)) +
                       (settings.duplex ? " duplex, " : ", ") +
                       std::string(colorModeName(settings.colorMode)) + ", " +
                       std::to_string(settings.xResolution) + " dpi, " + settings.documentFormat;
    if (settings.region) {
        const ScanRegion& r = *settings.region;
        text += ", region " + std::to_string(r.x) + "," + std::to_string(r.y) + " " +
                std::to_string(r.width) + "x" + std::to_string(r.height) + " (1/300 in)";
    } else {
        text += ", whole surface";
    }
    if (inOneDocument(settings)) {
        text += ", one document";
    }
    return text;
}

}  // namespace norvane::server::scanning
