#include <sane/saneopts.h>

#include <algorithm>
#include <cmath>

#include "server/sane/device_vocabulary.h"
#include "server/sane/sane_options.h"
#include "server/sane/sane_scanner.h"

// The scanner layer's settings: roles mapped onto the device's options, what the device can do,
// and the feeder's state.

namespace norvane::server {

namespace {

constexpr double kMillimetresPerInch = 25.4;

// The switch for both sides that some devices have beside their feeder source: a string option
// "adf-mode" (Simplex/Duplex) or a flag "duplex".
constexpr const char* kAdfModeOption = "adf-mode";
constexpr const char* kDuplexFlag = "duplex";

bool hasDuplexSwitch(const SaneOptions& options) {
    const std::vector<std::string> modes = options.choices(kAdfModeOption);
    return std::any_of(modes.begin(), modes.end(), isDuplexSource) ||
           options.flag(kDuplexFlag).has_value();
}

void setDuplexSwitch(SaneOptions& options, bool on) {
    const std::vector<std::string> modes = options.choices(kAdfModeOption);
    const auto mode = std::find_if(modes.begin(), modes.end(),
                                   [on](const std::string& m) { return isDuplexSource(m) == on; });
    if (mode != modes.end()) {
        options.setText(kAdfModeOption, *mode);
    }
    if (options.flag(kDuplexFlag).has_value()) {
        options.setFlag(kDuplexFlag, on);
    }
}

struct PaperSize {
    std::int32_t code;
    double widthMm;
    double heightMm;
};
// TWAIN's TWSS_A4, TWSS_USLETTER and TWSS_USLEGAL.
constexpr PaperSize kPaperSizes[] = {{1, 210.0, 297.0}, {3, 215.9, 279.4}, {4, 215.9, 355.6}};

}  // namespace

// Settings.

// SANE's preview switch is left alone: devices that keep their options from one opening to the
// next would go on scanning in preview quality after the preview. The preview's own low
// resolution already makes it quick.
void SaneScanner::previewPreparation() {}

void SaneScanner::setPixelType(std::int32_t pixelType) {
    if (device_ == nullptr) {
        return;
    }
    SaneOptions options(device_);
    const std::vector<std::string> modes = options.choices(SANE_NAME_SCAN_MODE);
    std::string mode = modeFor(pixelType, modes);
    double depth = 8;
    if (mode.empty() && pixelType == kPixelBlackWhite) {
        mode = modeFor(kPixelGray, modes);
        depth = 1;
    }
    if (mode.empty() || !options.setText(SANE_NAME_SCAN_MODE, mode)) {
        return;
    }
    // Line art usually has no depth of its own; gray and colour scans choose the depth closest
    // to the one wanted.
    options.setNumber(SANE_NAME_BIT_DEPTH, depth);
}

void SaneScanner::setTransferCount(std::int32_t count) {
    transferCount_ = count;
}

// SANE has no automatic scanning ahead nor a multi-transfer switch: the layer starts the next
// feeder page itself after each page.
void SaneScanner::setAutoScan(std::int32_t) {}
void SaneScanner::setMultiTransfer(std::int32_t) {}

void SaneScanner::setFeeder(std::int32_t on) {
    if (device_ == nullptr) {
        return;
    }
    SaneOptions options(device_);
    const std::vector<std::string> sources = options.choices(SANE_NAME_SCAN_SOURCE);
    const std::string source = on != 0 ? feederSource(sources, false) : flatbedSource(sources);
    endBatch();
    feederEmpty_ = false;
    if (!source.empty()) {
        options.setText(SANE_NAME_SCAN_SOURCE, source);
    }
}

void SaneScanner::setDuplex(std::int32_t on) {
    if (device_ == nullptr) {
        return;
    }
    SaneOptions options(device_);
    const auto current = options.text(SANE_NAME_SCAN_SOURCE);
    if (!current || !isFeederSource(*current)) {
        return;  // both sides are scanned only through a feeder
    }
    const std::vector<std::string> sources = options.choices(SANE_NAME_SCAN_SOURCE);
    std::string source = feederSource(sources, on != 0);
    if (source.empty() || hasDuplexSwitch(options)) {
        // Both sides through a switch of the feeder, or one side through a feeder source where
        // the device has no source for both.
        source = isDuplexSource(*current) ? feederSource(sources, false) : *current;
        endBatch();
        setDuplexSwitch(options, on != 0);
    }
    if (!source.empty() && source != *current) {
        endBatch();
        options.setText(SANE_NAME_SCAN_SOURCE, source);
    }
}

void SaneScanner::setPaperSize(std::int32_t code) {
    if (device_ == nullptr) {
        return;
    }
    for (const PaperSize& size : kPaperSizes) {
        if (size.code == code) {
            SaneOptions options(device_);
            const double left =
                options.range(SANE_NAME_SCAN_TL_X).value_or(std::pair{0.0, 0.0}).first;
            const double top =
                options.range(SANE_NAME_SCAN_TL_Y).value_or(std::pair{0.0, 0.0}).first;
            // The device clips the page to its scan surface.
            applyArea(left, top, left + size.widthMm, top + size.heightMm);
        }
    }
}

void SaneScanner::setExactPageSize(std::int32_t width, std::int32_t height) {
    exactWidth_ = std::max(0, width);
    exactHeight_ = std::max(0, height);
}

// Some devices take the resolution across and along the page apart (x-resolution and
// y-resolution, with or without a "resolution" beside them); the layer scans with both the same.
void SaneScanner::setResolution(double dpi) {
    if (device_ != nullptr) {
        SaneOptions options(device_);
        for (const char* name : {SANE_NAME_SCAN_RESOLUTION, SANE_NAME_SCAN_X_RESOLUTION,
                                 SANE_NAME_SCAN_Y_RESOLUTION}) {
            options.setNumber(name, dpi);
        }
    }
}

// TWAIN's brightness and contrast run from -1000 to 1000 around 0; SANE devices have ranges of
// their own (often -100 to 100 per cent), so the value keeps its place within the range.
void SaneScanner::mapToRange(const std::string& option, double twainValue) {
    if (device_ == nullptr) {
        return;
    }
    SaneOptions options(device_);
    const auto range = options.range(option);
    if (!range) {
        return;
    }
    const double middle = (range->first + range->second) / 2;
    const double half = (range->second - range->first) / 2;
    options.setNumber(option, middle + std::clamp(twainValue, -1000.0, 1000.0) / 1000.0 * half);
}

void SaneScanner::setBrightness(double value) {
    mapToRange(SANE_NAME_BRIGHTNESS, value);
}

void SaneScanner::setContrast(double value) {
    mapToRange(SANE_NAME_CONTRAST, value);
}

double SaneScanner::resolution() {
    if (device_ == nullptr) {
        return 0;
    }
    const SaneOptions options(device_);
    const std::optional<double> shown = options.number(SANE_NAME_SCAN_RESOLUTION);
    const std::optional<double> read = shown ? shown : options.number(SANE_NAME_SCAN_X_RESOLUTION);
    if (read) {
        resolution_ = *read;
    }
    return resolution_;
}

void SaneScanner::setScanArea(double left, double top, double right, double bottom) {
    if (device_ != nullptr) {
        applyArea(left * kMillimetresPerInch, top * kMillimetresPerInch,
                  right * kMillimetresPerInch, bottom * kMillimetresPerInch);
    }
}

// Geometry in pixels counts them at the resolution set, so the resolution goes first.
double SaneScanner::pixelsPerMillimetre(const char* axisResolution) const {
    const SaneOptions options(device_);
    const double dpi = options.number(axisResolution)
                           .value_or(options.number(SANE_NAME_SCAN_RESOLUTION).value_or(0));
    return dpi / kMillimetresPerInch;
}

void SaneScanner::applyArea(double leftMm, double topMm, double rightMm, double bottomMm) {
    SaneOptions options(device_);
    const auto unit = options.unit(SANE_NAME_SCAN_BR_X);
    if (unit != SANE_UNIT_MM && unit != SANE_UNIT_PIXEL) {
        return;  // no geometry to set
    }
    double across = 1;
    double along = 1;
    if (unit == SANE_UNIT_PIXEL) {
        across = pixelsPerMillimetre(SANE_NAME_SCAN_X_RESOLUTION);
        along = pixelsPerMillimetre(SANE_NAME_SCAN_Y_RESOLUTION);
    }
    // The top-left corner goes to the origin first, so that no intermediate area is empty and
    // refused by devices that check the corners against each other.
    const auto origin = [&](const char* name) {
        return options.range(name).value_or(std::pair{0.0, 0.0}).first;
    };
    options.setNumber(SANE_NAME_SCAN_TL_X, origin(SANE_NAME_SCAN_TL_X));
    options.setNumber(SANE_NAME_SCAN_TL_Y, origin(SANE_NAME_SCAN_TL_Y));
    options.setNumber(SANE_NAME_SCAN_BR_X, rightMm * across);
    options.setNumber(SANE_NAME_SCAN_BR_Y, bottomMm * along);
    options.setNumber(SANE_NAME_SCAN_TL_X, leftMm * across);
    options.setNumber(SANE_NAME_SCAN_TL_Y, topMm * along);
}

double SaneScanner::readCapability(std::int32_t code) {
    if (device_ == nullptr || (code != kCapPhysicalWidth && code != kCapPhysicalHeight)) {
        return 0;
    }
    SaneOptions options(device_);
    const bool width = code == kCapPhysicalWidth;
    const auto low = options.range(width ? SANE_NAME_SCAN_TL_X : SANE_NAME_SCAN_TL_Y);
    const auto high = options.range(width ? SANE_NAME_SCAN_BR_X : SANE_NAME_SCAN_BR_Y);
    if (!low || !high) {
        return 0;
    }
    const double extent = high->second - low->first;
    const auto unit = options.unit(SANE_NAME_SCAN_BR_X);
    if (unit == SANE_UNIT_MM) {
        return extent / kMillimetresPerInch;
    }
    const double perMillimetre =
        pixelsPerMillimetre(width ? SANE_NAME_SCAN_X_RESOLUTION : SANE_NAME_SCAN_Y_RESOLUTION);
    if (unit != SANE_UNIT_PIXEL || perMillimetre <= 0) {
        return 0;
    }
    return extent / perMillimetre / kMillimetresPerInch;
}

std::optional<SourceDescription> SaneScanner::describeSource() {
    if (device_ == nullptr) {
        return std::nullopt;
    }
    SaneOptions options(device_);
    SourceDescription description;
    if (!identities_.contains(deviceName_)) {
        // Known from a list made in another process: this one lists the devices once to learn
        // what the device calls itself.
        enumerateDevices();
    }
    if (const auto identity = identities_.find(deviceName_); identity != identities_.end()) {
        description.vendor = identity->second.first;
        description.model = identity->second.second;
    }
    const std::vector<std::string> modes = options.choices(SANE_NAME_SCAN_MODE);
    for (const std::int32_t pixelType : {kPixelBlackWhite, kPixelGray, kPixelRgb}) {
        if (!modeFor(pixelType, modes).empty()) {
            description.pixelTypes.push_back(pixelType);
        }
    }

    // Clients offer the resolutions to their users as a list, so a range becomes its usual steps.
    static const std::vector<double> kUsualResolutions{75,  100, 150, 200,  240,
                                                       300, 400, 600, 1200, 2400};
    const char* resolutionOption = options.unit(SANE_NAME_SCAN_RESOLUTION)
                                       ? SANE_NAME_SCAN_RESOLUTION
                                       : SANE_NAME_SCAN_X_RESOLUTION;
    std::vector<double> resolutions = options.listedValues(resolutionOption);
    if (resolutions.empty()) {
        resolutions = options.allowedAmong(resolutionOption, kUsualResolutions);
    }
    if (options.unit(SANE_NAME_SCAN_Y_RESOLUTION)) {
        // Only those the device takes along the page as well.
        resolutions = options.allowedAmong(SANE_NAME_SCAN_Y_RESOLUTION, resolutions);
    }
    for (const double dpi : resolutions) {
        if (dpi >= 1 && dpi == std::floor(dpi)) {
            description.resolutions.push_back(static_cast<std::int32_t>(dpi));
        }
    }
    std::sort(description.resolutions.begin(), description.resolutions.end());

    const std::vector<std::string> sources = options.choices(SANE_NAME_SCAN_SOURCE);
    if (!sources.empty()) {
        description.flatbed = !flatbedSource(sources).empty();
        description.feeder = std::any_of(sources.begin(), sources.end(), isFeederSource);
        description.duplex = !feederSource(sources, true).empty() ||
                             (description.feeder && hasDuplexSwitch(options));
    }
    description.width = readCapability(kCapPhysicalWidth);
    description.height = readCapability(kCapPhysicalHeight);
    return description;
}

bool SaneScanner::feederSelected() const {
    if (device_ == nullptr) {
        return false;
    }
    const auto source = SaneOptions(device_).text(SANE_NAME_SCAN_SOURCE);
    return source && isFeederSource(*source);
}

bool SaneScanner::feederLoaded() {
    if (device_ == nullptr) {
        return false;
    }
    if (pagePending()) {
        return true;
    }
    const auto sensor = SaneOptions(device_).flag(SANE_NAME_PAGE_LOADED);
    if (sensor) {
        return *sensor;
    }
    if (!feederSelected() || feederEmpty_ || !holdDeviceSettings()) {
        return false;
    }
    // No sensor: start the next page; if it comes, it waits for the next acquisition.
    startNextFeederPage();
    return pagePending();
}

void SaneScanner::feederPreparation() {
    if (device_ != nullptr) {
        endBatch();
        feederEmpty_ = false;
    }
}

void SaneScanner::feederPreparation(std::int32_t) {
    feederPreparation();
}

void SaneScanner::startNextFeederPage() {
    if (cancelled_) {
        endBatch();
        return;
    }
    const SANE_Status status = sane_start(device_);
    if (status == SANE_STATUS_GOOD) {
        enterState(kStateMorePending);
        return;
    }
    if (status == SANE_STATUS_NO_DOCS) {
        feederEmpty_ = true;
    } else if (status != SANE_STATUS_CANCELLED) {
        recordError(deviceName_ + ": " + sane_strstatus(status));
    }
    endBatch();
}

}  // namespace norvane::server
