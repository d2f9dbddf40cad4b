#include "server/sane/sane_scanner.h"

#include <sane/saneopts.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <system_error>

#include "server/imaging/blank_page.h"
#include "server/imaging/bmp_page_file.h"
#include "server/imaging/crop.h"
#include "server/imaging/fitted_rows.h"
#include "server/imaging/image_format.h"
#include "server/imaging/image_writer.h"
#include "server/imaging/jpeg_page_file.h"
#include "server/imaging/pdf_document_file.h"
#include "server/imaging/png_page_file.h"
#include "server/imaging/tiff_writer.h"
#include "server/sane/deferred_cancellation.h"
#include "server/sane/device_vocabulary.h"
#include "server/sane/sane_options.h"
#include "server/sane/sane_page_reader.h"

namespace norvane::server {

namespace {

constexpr double kMillimetresPerInch = 25.4;

constexpr std::size_t kReadChunk = 64 * 1024;  // what SANE backends hand out per read at most

// Rows to a document and, when the blank test is wanted, to the blank counter as well.
class RowTee : public RowSink {
  public:
    RowTee(RowSink& first, RowSink* second) : first_(first), second_(second) {}
    void writeRow(const std::uint8_t* row) override {
        first_.writeRow(row);
        if (second_ != nullptr) {
            second_->writeRow(row);
        }
    }

  private:
    RowSink& first_;
    RowSink* second_;
};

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

std::string textOrEmpty(SANE_String_Const text) {
    return text == nullptr ? std::string() : std::string(text);
}

struct PaperSize {
    std::int32_t code;
    double widthMm;
    double heightMm;
};
// TWAIN's TWSS_A4, TWSS_USLETTER and TWSS_USLEGAL.
constexpr PaperSize kPaperSizes[] = {{1, 210.0, 297.0}, {3, 215.9, 279.4}, {4, 215.9, 355.6}};

}  // namespace

SaneScanner::SaneScanner(ErrorReporter reportError) : reportError_(std::move(reportError)) {
    keepCancellationDeferred();
    SANE_Int version = 0;
    const SANE_Status status = sane_init(&version, nullptr);
    saneStarted_ = status == SANE_STATUS_GOOD;
    if (!saneStarted_ && reportError_) {
        reportError_(std::string("SANE could not be started: ") + sane_strstatus(status));
    }
}

SaneScanner::~SaneScanner() {
    multipage_.reset();
    images_.clear();
    closeSource();
    if (saneStarted_) {
        sane_exit();
    }
}

bool SaneScanner::setDeviceOption(const std::string& name, const std::string& value) {
    return device_ != nullptr && SaneOptions(device_).setFromText(name, value);
}

// Session.

void SaneScanner::applyConnectionPresets() {
    errors_.clear();
    relistedForConnection_ = false;
    raiseToSourceManager();
}

void SaneScanner::raiseToSourceManager() {
    state_ = std::max(state_, kStateSourceManagerOpen);
}

// Listing is a query: it leaves the state alone, so a device-list refresh between connections
// changes nothing a connection sees.
bool SaneScanner::listSources() {
    nextListed_ = 0;
    auto names = enumerateDevices();
    listing_ = names ? std::move(*names) : std::vector<std::string>();
    return names.has_value();
}

std::optional<std::vector<std::string>> SaneScanner::enumerateDevices() {
    const SANE_Device** devices = nullptr;
    if (!saneStarted_ || sane_get_devices(&devices, SANE_FALSE) != SANE_STATUS_GOOD) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (const SANE_Device** device = devices; *device != nullptr; ++device) {
        names.emplace_back((*device)->name);
        identities_[(*device)->name] = {textOrEmpty((*device)->vendor),
                                        textOrEmpty((*device)->model)};
    }
    knownDevices_ = std::set<std::string>(names.begin(), names.end());
    return names;
}

void SaneScanner::knowSources(const std::vector<std::string>& names) {
    knownDevices_ = std::set<std::string>(names.begin(), names.end());
}

bool SaneScanner::listed(const std::string& name) {
    if (name.empty()) {
        return false;
    }
    if (!knownDevices_.contains(name) && !relistedForConnection_) {
        relistedForConnection_ = true;
        enumerateDevices();
    }
    return knownDevices_.contains(name);
}

std::optional<std::string> SaneScanner::nextSourceName() {
    if (nextListed_ >= listing_.size()) {
        return std::nullopt;
    }
    return listing_[nextListed_++];
}

bool SaneScanner::openDefaultSource() {
    if (!listSources() || listing_.empty()) {
        recordError("No scanner found");
        return false;
    }
    return openSource(listing_.front());
}

bool SaneScanner::openSource(const std::string& name) {
    raiseToSourceManager();
    if (device_ != nullptr && name == deviceName_) {
        // Opening the open source again (the flatbed job does so for every page) keeps it and
        // everything set on it, the paper size included.
        return true;
    }
    closeSource();
    if (!saneStarted_) {
        return false;
    }
    if (!listed(name)) {
        recordError("Cannot open " + name + ": " + sane_strstatus(SANE_STATUS_INVAL));
        return false;
    }
    SANE_Handle handle = nullptr;
    SANE_Status status = sane_open(name.c_str(), &handle);
    if (status != SANE_STATUS_GOOD && !relistedForConnection_) {
        // The name may come from a list made in another process (knowSources): backends here
        // may not have seen a device attached since they started, and they look again when they
        // list their devices.
        relistedForConnection_ = true;
        enumerateDevices();
        status = sane_open(name.c_str(), &handle);
    }
    if (status != SANE_STATUS_GOOD) {
        recordError("Cannot open " + name + ": " + sane_strstatus(status));
        return false;
    }
    device_ = handle;
    deviceName_ = name;
    pagePending_ = false;
    feederEmpty_ = false;
    transferCount_ = -1;
    pagesInBatch_ = 0;
    state_ = kStateSourceOpen;
    return true;
}

bool SaneScanner::closeSource() {
    if (device_ == nullptr) {
        return false;
    }
    sane_cancel(device_);
    sane_close(device_);
    device_ = nullptr;
    deviceName_.clear();
    pagePending_ = false;
    exactWidth_ = 0;
    exactHeight_ = 0;
    state_ = kStateSourceManagerOpen;
    return true;
}

void SaneScanner::stopSource() {
    if (device_ != nullptr) {
        endBatch();
    }
}

void SaneScanner::closeSourceManager() {
    closeSource();
    state_ = std::min(state_, kStateSourceManagerLoaded);
}

void SaneScanner::unloadSourceManager() {
    closeSource();
    // Nothing of a connection outlives it: images it did not release, a document it did not end.
    multipage_.reset();
    images_.clear();
    listing_.clear();
    nextListed_ = 0;
    state_ = kStateNothingLoaded;
}

TwainState SaneScanner::state() {
    return state_;
}

void SaneScanner::endBatch() {
    if (pagePending_ || state_ > kStateSourceOpen) {
        sane_cancel(device_);
    }
    pagePending_ = false;
    pagesInBatch_ = 0;
    state_ = std::min(state_, kStateSourceOpen);
}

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
    return options.number(SANE_NAME_SCAN_RESOLUTION)
        .value_or(options.number(SANE_NAME_SCAN_X_RESOLUTION).value_or(0));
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
    if (pagePending_) {
        return true;
    }
    const auto sensor = SaneOptions(device_).flag(SANE_NAME_PAGE_LOADED);
    if (sensor) {
        return *sensor;
    }
    if (!feederSelected() || feederEmpty_) {
        return false;
    }
    // No sensor: start the next page; if it comes, it waits for the next acquisition.
    startNextFeederPage();
    return pagePending_;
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
    const SANE_Status status = sane_start(device_);
    if (status == SANE_STATUS_GOOD) {
        pagePending_ = true;
        state_ = kStateMorePending;
        return;
    }
    if (status == SANE_STATUS_NO_DOCS) {
        feederEmpty_ = true;
    } else if (status != SANE_STATUS_CANCELLED) {
        recordError(deviceName_ + ": " + sane_strstatus(status));
    }
    endBatch();
}

// Acquisition.

bool SaneScanner::startPage() {
    if (device_ == nullptr) {
        return false;
    }
    if (!pagePending_) {
        if (feederEmpty_) {
            return false;
        }
        state_ = kStateEnabled;
        const SANE_Status status = sane_start(device_);
        if (status != SANE_STATUS_GOOD) {
            if (status == SANE_STATUS_NO_DOCS) {
                feederEmpty_ = feederSelected();
            } else if (status != SANE_STATUS_CANCELLED) {
                recordError(deviceName_ + ": " + sane_strstatus(status));
            }
            endBatch();
            return false;
        }
    }
    pagePending_ = false;
    state_ = kStateTransferring;
    if (chunk_.empty()) {
        chunk_.resize(kReadChunk);
    }
    return true;
}

void SaneScanner::pageDone() {
    ++pagesInBatch_;
    if (feederSelected() && (transferCount_ <= 0 || pagesInBatch_ < transferCount_)) {
        startNextFeederPage();
    } else {
        endBatch();
    }
}

ImageHandle SaneScanner::readWholePage(double dpi, bool exactSize) {
    PageRead page = readPage(device_, chunk_);
    if (page.image && exactSize && exactWidth_ > 0 && exactHeight_ > 0) {
        // The same size a streamed page of this file would have had.
        page.image = fitImage(page.image.get(), exactWidth_, exactHeight_);
        page.status = page.image ? SANE_STATUS_GOOD : SANE_STATUS_NO_MEM;
    }
    if (!page.image) {
        recordError(deviceName_ + ": " + sane_strstatus(page.status));
        endBatch();
        return kNoImage;
    }
    if (dpi > 0) {
        const auto whole = static_cast<l_int32>(std::lround(dpi));
        pixSetResolution(page.image.get(), whole, whole);
    }
    pageDone();
    return keep(std::move(page.image));
}

ImageHandle SaneScanner::acquireToMemory() {
    const double dpi = resolution();
    if (!startPage()) {
        return kNoImage;
    }
    return readWholePage(dpi);
}

std::optional<PageLayout> SaneScanner::startedPageLayout(SANE_Parameters& parameters,
                                                         double dpi) const {
    if (sane_get_parameters(device_, &parameters) != SANE_STATUS_GOOD) {
        return std::nullopt;
    }
    std::optional<PageLayout> layout = streamableLayout(parameters);
    if (layout) {
        layout->dpi = static_cast<std::int32_t>(std::lround(dpi));
    }
    return layout;
}

bool SaneScanner::acquireToImageFile(const std::filesystem::path& path) {
    const auto format = imageFormatOf(path);
    if (!format || *format == ImageFormat::Gif) {
        return ScannerAccess::acquireToImageFile(path);
    }
    const double dpi = resolution();
    if (!startPage()) {
        return false;
    }
    SANE_Parameters parameters{};
    const std::optional<PageLayout> layout = startedPageLayout(parameters, dpi);
    if (!layout) {
        // A page of unknown height or in three frames is read whole.
        const ImageHandle image = readWholePage(dpi, true);
        if (image == kNoImage) {
            return false;
        }
        writeImageFile(image, path);
        releaseImage(image);
        return true;
    }
    return streamPage(path, *format, parameters, *layout);
}

SANE_Status SaneScanner::readPageRows(const SANE_Parameters& parameters, const PageLayout& layout,
                                      const PageLayout& fileLayout, RowSink& sink) {
    if (fileLayout.width == layout.width && fileLayout.height == layout.height) {
        return readRows(device_, chunk_, parameters, layout, sink);
    }
    FittedRows fitted(layout, fileLayout, sink);
    const SANE_Status status = readRows(device_, chunk_, parameters, layout, fitted);
    if (status == SANE_STATUS_GOOD) {
        fitted.finish();
    }
    return status;
}

bool SaneScanner::streamPage(const std::filesystem::path& path, ImageFormat format,
                             const SANE_Parameters& parameters, const PageLayout& layout) {
    PageLayout fileLayout = layout;
    if (exactWidth_ > 0 && exactHeight_ > 0) {
        fileLayout.width = exactWidth_;
        fileLayout.height = exactHeight_;
    }
    SANE_Status status = SANE_STATUS_GOOD;
    try {
        if (format == ImageFormat::Jpeg) {
            JpegPageFile jpeg(path, fileLayout, fileSettings_.effectiveJpegQuality());
            status = readPageRows(parameters, layout, fileLayout, jpeg);
            if (status == SANE_STATUS_GOOD) {
                jpeg.finish();
            }
        } else if (format == ImageFormat::Bmp) {
            BmpPageFile bmp(path, fileLayout);
            status = readPageRows(parameters, layout, fileLayout, bmp);
            if (status == SANE_STATUS_GOOD) {
                bmp.finish();
            }
        } else if (format == ImageFormat::Png) {
            PngPageFile png(path, fileLayout);
            status = readPageRows(parameters, layout, fileLayout, png);
            if (status == SANE_STATUS_GOOD) {
                png.finish();
            }
        } else if (format == ImageFormat::Pdf) {
            PdfDocumentFile pdf(path);
            pdf.beginPage(fileLayout, fileSettings_.effectiveJpegQuality());
            status = readPageRows(parameters, layout, fileLayout, pdf);
            if (status == SANE_STATUS_GOOD) {
                pdf.endPage();
                pdf.end();
            }
        } else {
            TiffWriter tiff(path);
            tiff.beginPage(fileLayout, fileSettings_.tiffCompressionFor(layout.kind),
                           fileSettings_.effectiveJpegQuality());
            status = readPageRows(parameters, layout, fileLayout, tiff);
            if (status == SANE_STATUS_GOOD) {
                tiff.endPage();
                tiff.close();
            }
        }
    } catch (const std::exception& error) {
        // The page came but its file failed: the rest of the page is cancelled with the batch.
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        reportError_(error.what());
        endBatch();
        return true;
    }
    if (status != SANE_STATUS_GOOD) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        recordError(deviceName_ + ": " + sane_strstatus(status));
        endBatch();
        return false;
    }
    pageDone();
    return true;
}

DocumentPage SaneScanner::acquireToDocument(std::optional<double> blankThreshold) {
    if (!multipage_ || !multipage_->takesRows() ||
        (blankThreshold && !multipage_->abandonsPagesWithoutTrace())) {
        // A TIFF page tested for blankness is held whole, so that a blank one leaves no bytes.
        return ScannerAccess::acquireToDocument(blankThreshold);
    }
    const double dpi = resolution();
    if (!startPage()) {
        return DocumentPage::kNoPage;
    }
    SANE_Parameters parameters{};
    const std::optional<PageLayout> layout = startedPageLayout(parameters, dpi);
    if (!layout) {
        const ImageHandle image = readWholePage(dpi);
        if (image == kNoImage) {
            return DocumentPage::kNoPage;
        }
        return addToDocument(image, blankThreshold);
    }
    return streamDocumentPage(parameters, *layout, blankThreshold);
}

DocumentPage SaneScanner::streamDocumentPage(const SANE_Parameters& parameters,
                                             const PageLayout& layout,
                                             std::optional<double> blankThreshold) {
    BlankRowCounter blankTest(layout.kind, layout.width);
    RowTee rows(*multipage_, blankThreshold ? &blankTest : nullptr);
    SANE_Status status = SANE_STATUS_GOOD;
    try {
        multipage_->beginPage(layout);
        status = readRows(device_, chunk_, parameters, layout, rows);
        if (status == SANE_STATUS_GOOD && blankThreshold && blankTest.blank(*blankThreshold)) {
            multipage_->abandonPage();
            pageDone();
            return DocumentPage::kLeftOut;
        }
        if (status == SANE_STATUS_GOOD) {
            multipage_->endPage();
        }
    } catch (const std::exception& error) {
        multipage_->abandonPage();
        reportError_(error.what());
        endBatch();
        return DocumentPage::kFailed;
    }
    if (status != SANE_STATUS_GOOD) {
        multipage_->abandonPage();
        recordError(deviceName_ + ": " + sane_strstatus(status));
        endBatch();
        return DocumentPage::kNoPage;
    }
    pageDone();
    return multipage_->full() ? DocumentPage::kDocumentFull : DocumentPage::kAdded;
}

bool SaneScanner::acquireToFile(const std::filesystem::path& path) {
    const ImageHandle page = acquireToMemory();
    if (page == kNoImage) {
        return false;
    }
    const bool written = writeBitmapFile(page, path);
    releaseImage(page);
    return written;
}

// Images.

PIX* SaneScanner::image(ImageHandle handle) const {
    const auto found = images_.find(handle);
    return found == images_.end() ? nullptr : found->second.get();
}

ImageHandle SaneScanner::keep(PixPtr pix) {
    if (!pix) {
        return kNoImage;
    }
    images_.emplace(++lastHandle_, std::move(pix));
    return lastHandle_;
}

void SaneScanner::setImageResolution(ImageHandle handle, double horizontal, double vertical) {
    if (PIX* pix = image(handle)) {
        pixSetResolution(pix, static_cast<l_int32>(std::lround(horizontal)),
                         static_cast<l_int32>(std::lround(vertical)));
    }
}

ImageHandle SaneScanner::cropImage(ImageHandle handle, std::int32_t left, std::int32_t top,
                                   std::int32_t width, std::int32_t height) {
    return keep(server::cropImage(image(handle), left, top, width, height));
}

void SaneScanner::releaseImage(ImageHandle handle) {
    images_.erase(handle);
}

bool SaneScanner::isBlank(ImageHandle handle, double threshold) {
    PIX* pix = image(handle);
    return pix != nullptr && isBlankPage(pix, threshold);
}

// Image files.

void SaneScanner::setSaveQuality(std::int32_t quality) {
    fileSettings_.jpegQuality = quality;
}

void SaneScanner::setPixelTypeCompression(std::int32_t pixelType, std::int32_t tiffCompression) {
    fileSettings_.setTiffCompression(pixelType, tiffCompression);
}

bool SaneScanner::writeBitmapFile(ImageHandle handle, const std::filesystem::path& path) {
    return writeFile(handle, path, true);
}

bool SaneScanner::writeImageFile(ImageHandle handle, const std::filesystem::path& path) {
    return writeFile(handle, path, false);
}

bool SaneScanner::writeFile(ImageHandle handle, const std::filesystem::path& path, bool bitmap) {
    PIX* pix = image(handle);
    const auto format = bitmap ? std::optional(ImageFormat::Bmp) : imageFormatOf(path);
    try {
        if (pix == nullptr || !format) {
            // Whatever an earlier job left at the path must not pass for this image.
            std::filesystem::remove(path);
            return false;
        }
        writeImage(pix, path, *format, fileSettings_);
        return true;
    } catch (const std::exception& error) {
        reportError_(error.what());
        return false;
    }
}

bool SaneScanner::beginMultipageFile(const std::filesystem::path& path) {
    multipage_.reset();
    try {
        multipage_ = std::make_unique<MultipageFile>(path, fileSettings_);
        return true;
    } catch (const std::exception& error) {
        reportError_(error.what());
        return false;
    }
}

DocumentPage SaneScanner::addPage(ImageHandle handle) {
    PIX* pix = image(handle);
    if (!multipage_ || pix == nullptr) {
        return DocumentPage::kFailed;
    }
    try {
        multipage_->addPage(pix);
        return multipage_->full() ? DocumentPage::kDocumentFull : DocumentPage::kAdded;
    } catch (const std::exception& error) {
        reportError_(error.what());
        return DocumentPage::kFailed;
    }
}

bool SaneScanner::endMultipageFile() {
    if (!multipage_) {
        return false;
    }
    std::unique_ptr<MultipageFile> document = std::move(multipage_);
    try {
        document->end();
        return true;
    } catch (const std::exception& error) {
        reportError_(error.what());
        return false;
    }
}

// Errors.

void SaneScanner::recordError(const std::string& text) {
    errors_.push_back(text);
}

bool SaneScanner::errorPending() {
    return !errors_.empty();
}

void SaneScanner::reportError(const std::string& text) {
    std::string report = text;
    for (std::size_t i = 0; i < errors_.size(); ++i) {
        report += (i == 0 ? " (" : "; ") + errors_[i];
    }
    if (!errors_.empty()) {
        report += ")";
    }
    errors_.clear();
    if (reportError_) {
        reportError_(report);
    }
}

}  // namespace norvane::server
