/*
 * Stateless lookups on scan settings: the file extension of a document format, the names of the
 * enum values, and whether the pages share one document. Formats are matched exactly, letter case
 * included.
 */
#include "server/scanning/scan_settings.h"

namespace norvane::server::scanning {

std::optional<std::string> extensionOf(std::string_view documentFormat) {
    if (documentFormat == "image/jpeg") {
        return ".jpg";
    }
    if (documentFormat == "image/png") {
        return ".png";
    }
    if (documentFormat == "application/pdf") {
        return ".pdf";
    }
    return std::nullopt;
}

bool inOneDocument(const ScanSettings& settings) {
    return settings.concatenate && settings.source == InputSource::Feeder &&
           settings.documentFormat == "application/pdf";
}

std::string_view colorModeName(ColorMode mode) {
    switch (mode) {
        case ColorMode::BlackAndWhite1:
            return "BlackAndWhite1";
        case ColorMode::Grayscale8:
            return "Grayscale8";
        // Leaves the switch for the return below, which also answers for a value outside the enum.
        case ColorMode::RGB24:
            break;
    }
    return "RGB24";
}

std::string_view inputSourceName(InputSource source) {
    return source == InputSource::Feeder ? "Feeder" : "Platen";
}

}  // namespace norvane::server::scanning
