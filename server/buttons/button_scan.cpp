#include "server/buttons/button_scan.h"

#include <system_error>

#include "server/imaging/pixel_type.h"

namespace norvane::server::buttons {

namespace {

constexpr int kDefaultResolution = 300;

std::int32_t pixelTypeOf(std::string_view mode) {
    if (mode == "gray") {
        return kPixelGray;
    }
    if (mode == "lineart") {
        return kPixelBlackWhite;
    }
    return kPixelRgb;
}

std::string_view modeName(std::int32_t pixelType) {
    switch (pixelType) {
        case kPixelGray:
            return "gray";
        case kPixelBlackWhite:
            return "lineart";
        default:
            break;
    }
    return "color";
}

// The extension the scanner layer picks the encoder by.
std::string extensionOf(std::string_view format) {
    if (format == "jpeg") {
        return ".jpg";
    }
    if (format == "png") {
        return ".png";
    }
    if (format == "tiff") {
        return ".tif";
    }
    return ".pdf";
}

bool isDocument(std::string_view format) {
    return format == "pdf" || format == "tiff";
}

void setUp(ScannerAccess& scanner, const PresetSettings& settings) {
    if (settings.feeder) {
        // As a feeder batch of the Norvane protocol sets the feeder up.
        scanner.setMultiTransfer(1);
        scanner.feederPreparation();
        scanner.setFeeder(1);
        scanner.setDuplex(settings.duplex ? 1 : 0);
        scanner.feederPreparation(1);
        scanner.setAutoScan(1);
    } else {
        scanner.setFeeder(0);
    }
    scanner.setPixelType(settings.pixelType);
    scanner.setResolution(settings.resolution);
}

// Whether the feeder has a further page to scan.
bool morePages(ScannerAccess& scanner, const PresetSettings& settings, std::stop_token stop) {
    return settings.feeder && !stop.stop_requested() && scanner.state() >= kStateMorePending;
}

void intoDocument(ScannerAccess& scanner, const PresetSettings& settings,
                  const std::filesystem::path& file, std::stop_token stop, ButtonScan& scan) {
    if (!scanner.beginMultipageFile(file)) {
        scanner.endMultipageFile();
        scan.failure = "the file " + file.string() + " could not be made";
        return;
    }
    bool full = false;
    do {
        const DocumentPage page = scanner.acquireToDocument(std::nullopt);
        if (page == DocumentPage::kNoPage) {
            break;
        }
        if (page == DocumentPage::kFailed) {
            scan.failure = "a page could not be written";
            break;
        }
        ++scan.pages;
        full = page == DocumentPage::kDocumentFull;
    } while (!full && morePages(scanner, settings, stop));
    if (full) {
        // The pages after the limit stay in the feeder.
        scanner.stopSource();
        scan.failure = "the document reached its page limit";
    }
    if (!scanner.endMultipageFile()) {
        scan.failure = "the file " + file.string() + " could not be finished";
        scan.pages = 0;
    }
    std::error_code ignored;
    if (scan.pages > 0) {
        scan.files.push_back(file);
    } else {
        std::filesystem::remove(file, ignored);
    }
}

void pageByPage(ScannerAccess& scanner, const PresetSettings& settings,
                const std::filesystem::path& folder, const std::string& stem, std::stop_token stop,
                ButtonScan& scan) {
    do {
        const std::filesystem::path file =
            folder / (stem + "-" + std::to_string(scan.pages + 1) + extensionOf(settings.format));
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        if (!scanner.acquireToImageFile(file)) {
            break;
        }
        if (!std::filesystem::exists(file, ignored)) {
            scan.failure = "page " + std::to_string(scan.pages + 1) + " could not be written";
            break;
        }
        ++scan.pages;
        scan.files.push_back(file);
    } while (morePages(scanner, settings, stop));
}

}  // namespace

std::string PresetSettings::text() const {
    return std::string(feeder ? "feeder" : "flatbed") + ", " + std::string(modeName(pixelType)) +
           ", " + std::to_string(resolution) + " dpi, " + format + (duplex ? ", both sides" : "");
}

PresetSettings presetSettings(ScannerAccess& scanner, const ButtonPreset& preset,
                              std::string_view destinationFormat) {
    PresetSettings settings;
    if (preset.source.empty()) {
        const auto source = scanner.describeSource();
        settings.feeder = source && !source->flatbed && source->feeder;
    } else {
        settings.feeder = preset.source == "feeder";
    }
    settings.pixelType = pixelTypeOf(preset.mode);
    settings.resolution = preset.resolution > 0 ? preset.resolution : kDefaultResolution;
    settings.format = preset.format.empty() ? std::string(destinationFormat) : preset.format;
    settings.duplex = settings.feeder && preset.duplex;
    return settings;
}

ButtonScan scanPreset(ScannerAccess& scanner, const PresetSettings& settings,
                      const std::filesystem::path& folder, const std::string& stem,
                      std::stop_token stop) {
    ButtonScan scan;
    setUp(scanner, settings);
    if (isDocument(settings.format)) {
        intoDocument(scanner, settings, folder / (stem + extensionOf(settings.format)), stop, scan);
    } else {
        pageByPage(scanner, settings, folder, stem, stop, scan);
    }
    if (scanner.errorPending()) {
        scanner.reportError("The scan of a button could not be completed.");
        if (scan.failure.empty()) {
            scan.failure = scan.pages == 0 ? "the scanner failed"
                                           : "the scanner failed after " +
                                                 std::to_string(scan.pages) + " pages";
        }
    } else if (scan.pages == 0 && scan.failure.empty()) {
        scan.failure = settings.feeder ? "the feeder is empty" : "no page came";
    }
    return scan;
}

}  // namespace norvane::server::buttons
