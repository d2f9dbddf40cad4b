#pragma once

#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "server/buttons/button_mapping.h"
#include "server/scanner/scanner_access.h"

namespace norvane::server::buttons {

// What a button's scan made: its files in page order (one document, or one file a page), and
// why it made none or stopped early; `failure` is empty when the scan went as asked.
struct ButtonScan {
    std::vector<std::filesystem::path> files;
    int pages = 0;
    std::string failure;
};

// The preset's settings as the scanner layer takes them, and the words a log shows for them:
// "feeder, gray, 300 dpi, pdf, both sides". `format` is the preset's, or its destination's
// where the preset has none.
struct PresetSettings {
    bool feeder = false;
    std::int32_t pixelType = 0;
    int resolution = 0;
    std::string format;
    bool duplex = false;

    std::string text() const;
};

// Fills in what the preset leaves out: the flatbed (the feeder where the open source has no
// flatbed), colour, 300 dpi, `destinationFormat`, one side.
PresetSettings presetSettings(ScannerAccess& scanner, const ButtonPreset& preset,
                              std::string_view destinationFormat);

// Scans on the source the caller has open, as the preset says, into `folder`: a PDF or TIFF
// document `stem`.pdf holds every page, JPEG and PNG pages go to `stem`-1.jpg, `stem`-2.jpg, ...
// through the scanner layer's encoders, row by row as the device delivers them. A feeder runs
// until it is empty, or until `stop` is requested (after the page under way). A device error on
// the way keeps the pages scanned before it and is reported through the layer's error reporter.
// The source stays open; the caller tears it down.
ButtonScan scanPreset(ScannerAccess& scanner, const PresetSettings& settings,
                      const std::filesystem::path& folder, const std::string& stem,
                      std::stop_token stop);

}  // namespace norvane::server::buttons
