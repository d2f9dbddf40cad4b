/*
 * Passes scanner calls on to a wrapped layer through a single hook that a derived class can
 * override to act around them. A method packs its arguments into a lambda and gives it with a name
 * to forward, which hides the result from the hook, runs guardCall and returns what the wrapped
 * layer answered. Nothing is cached or checked on the way, so the order of calls the wrapped layer
 * needs is the caller's to keep.
 */
#include "server/scanner/forwarding_scanner.h"

namespace norvane::server {

// An exception from the wrapped layer passes through here to the caller. An override that catches
// one has to throw again, because forward takes a normal return to mean that the call ran.
void ForwardingScanner::guardCall(std::string_view, const std::function<void()>& call) {
    call();
}

// The hook sees every call as one without arguments or result: the call's result waits here.
template <typename Call>
auto ForwardingScanner::forward(std::string_view name, Call&& call) {
    using Result = std::invoke_result_t<Call&>;
    // Calls without a result need a branch of their own, since a std::optional of void cannot
    // exist. With if constexpr only the matching branch is instantiated, so the deduced return
    // type is either void or Result.
    if constexpr (std::is_void_v<Result>) {
        guardCall(name, [&call] { call(); });
    } else {
        std::optional<Result> result;
        // The lambda refers to locals of this frame and of the calling method. An override may run
        // it on another thread, but must wait for it to end before returning.
        guardCall(name, [&call, &result] { result.emplace(call()); });
        // Reading the optional is valid only because the hook ran the call; after a guardCall that
        // returned without running it, this would be undefined behaviour. The result is moved out,
        // so a list or map is not copied.
        return std::move(*result);
    }
}

// Session.

void ForwardingScanner::applyConnectionPresets() {
    // The name is a literal typed by hand. An override that compares names sees a changed text as
    // another call, and the compiler does not notice a mismatch with the method.
    forward("applyConnectionPresets", [this] { inner_.applyConnectionPresets(); });
}
bool ForwardingScanner::listSources() {
    return forward("listSources", [this] { return inner_.listSources(); });
}
// Two optionals are nested here: the outer one in forward says that the call ran, the inner one is
// the answer. At the end of the list the outer one holds an empty inner one, and the caller gets
// nothing.
std::optional<std::string> ForwardingScanner::nextSourceName() {
    return forward("nextSourceName", [this] { return inner_.nextSourceName(); });
}
void ForwardingScanner::knowSources(const std::vector<ListedSource>& sources) {
    forward("knowSources", [&] { inner_.knowSources(sources); });
}
std::optional<ListedSource> ForwardingScanner::listedSource(const std::string& name) {
    return forward("listedSource", [&] { return inner_.listedSource(name); });
}
std::optional<std::vector<std::string>> ForwardingScanner::settingsMisfits(
    const std::string& name) {
    return forward("settingsMisfits", [&] { return inner_.settingsMisfits(name); });
}
bool ForwardingScanner::openDefaultSource() {
    return forward("openDefaultSource", [this] { return inner_.openDefaultSource(); });
}
bool ForwardingScanner::openSource(const std::string& name) {
    return forward("openSource", [&] { return inner_.openSource(name); });
}
bool ForwardingScanner::closeSource() {
    return forward("closeSource", [this] { return inner_.closeSource(); });
}
void ForwardingScanner::stopSource() {
    forward("stopSource", [this] { inner_.stopSource(); });
}
void ForwardingScanner::closeSourceManager() {
    forward("closeSourceManager", [this] { inner_.closeSourceManager(); });
}
void ForwardingScanner::unloadSourceManager() {
    forward("unloadSourceManager", [this] { inner_.unloadSourceManager(); });
}
TwainState ForwardingScanner::state() {
    return forward("state", [this] { return inner_.state(); });
}

// Settings.

void ForwardingScanner::previewPreparation() {
    forward("previewPreparation", [this] { inner_.previewPreparation(); });
}
// The hook learns the name but not the value: a layer that cares which pixel type is set overrides
// this method instead of guardCall.
void ForwardingScanner::setPixelType(std::int32_t pixelType) {
    forward("setPixelType", [&] { inner_.setPixelType(pixelType); });
}
void ForwardingScanner::setTransferCount(std::int32_t count) {
    forward("setTransferCount", [&] { inner_.setTransferCount(count); });
}
void ForwardingScanner::setAutoScan(std::int32_t on) {
    forward("setAutoScan", [&] { inner_.setAutoScan(on); });
}
void ForwardingScanner::setFeeder(std::int32_t on) {
    forward("setFeeder", [&] { inner_.setFeeder(on); });
}
void ForwardingScanner::setDuplex(std::int32_t on) {
    forward("setDuplex", [&] { inner_.setDuplex(on); });
}
void ForwardingScanner::setMultiTransfer(std::int32_t on) {
    forward("setMultiTransfer", [&] { inner_.setMultiTransfer(on); });
}
void ForwardingScanner::setPaperSize(std::int32_t code) {
    forward("setPaperSize", [&] { inner_.setPaperSize(code); });
}
void ForwardingScanner::setResolution(double dpi) {
    forward("setResolution", [&] { inner_.setResolution(dpi); });
}
void ForwardingScanner::setExactPageSize(std::int32_t width, std::int32_t height) {
    forward("setExactPageSize", [&] { inner_.setExactPageSize(width, height); });
}
void ForwardingScanner::setBrightness(double value) {
    forward("setBrightness", [&] { inner_.setBrightness(value); });
}
void ForwardingScanner::setContrast(double value) {
    forward("setContrast", [&] { inner_.setContrast(value); });
}
double ForwardingScanner::resolution() {
    return forward("resolution", [this] { return inner_.resolution(); });
}
void ForwardingScanner::setScanArea(double left, double top, double right, double bottom) {
    forward("setScanArea", [&] { inner_.setScanArea(left, top, right, bottom); });
}
double ForwardingScanner::readCapability(std::int32_t code) {
    return forward("readCapability", [&] { return inner_.readCapability(code); });
}
bool ForwardingScanner::feederLoaded() {
    return forward("feederLoaded", [this] { return inner_.feederLoaded(); });
}
void ForwardingScanner::feederPreparation() {
    forward("feederPreparation", [this] { inner_.feederPreparation(); });
}
// Both overloads give the hook the same name, so guardCall cannot tell them apart; the setup of a
// feeder job makes one call of each.
void ForwardingScanner::feederPreparation(std::int32_t value) {
    forward("feederPreparation", [&] { inner_.feederPreparation(value); });
}
std::optional<SourceDescription> ForwardingScanner::describeSource() {
    return forward("describeSource", [this] { return inner_.describeSource(); });
}
settings::DocumentSettings ForwardingScanner::documentSettings() {
    return forward("documentSettings", [this] { return inner_.documentSettings(); });
}
std::map<std::string, SensorReading> ForwardingScanner::readSensors(
    const std::vector<std::string>& names) {
    return forward("readSensors", [&] { return inner_.readSensors(names); });
}

// Acquisition.

ImageHandle ForwardingScanner::acquireToMemory() {
    return forward("acquireToMemory", [this] { return inner_.acquireToMemory(); });
}
bool ForwardingScanner::acquireToFile(const std::filesystem::path& path) {
    return forward("acquireToFile", [&] { return inner_.acquireToFile(path); });
}
bool ForwardingScanner::acquireToImageFile(const std::filesystem::path& path) {
    return forward("acquireToImageFile", [&] { return inner_.acquireToImageFile(path); });
}
DocumentPage ForwardingScanner::acquireToDocument(std::optional<double> blankThreshold) {
    return forward("acquireToDocument", [&] { return inner_.acquireToDocument(blankThreshold); });
}
// The reason is fetched by a second pass through the hook, after acquireToDocument has returned.
// An override that locks for the length of one call leaves a gap between the two.
std::string ForwardingScanner::whyLeftOut() {
    return forward("whyLeftOut", [this] { return inner_.whyLeftOut(); });
}

// Images.

void ForwardingScanner::setImageResolution(ImageHandle image, double horizontal, double vertical) {
    forward("setImageResolution", [&] { inner_.setImageResolution(image, horizontal, vertical); });
}
ImageHandle ForwardingScanner::cropImage(ImageHandle image, std::int32_t left, std::int32_t top,
                                         std::int32_t width, std::int32_t height) {
    return forward("cropImage", [&] { return inner_.cropImage(image, left, top, width, height); });
}
// Handles go through unchanged, so one obtained from this wrapper is the wrapped layer's own.
void ForwardingScanner::releaseImage(ImageHandle image) {
    forward("releaseImage", [&] { inner_.releaseImage(image); });
}
bool ForwardingScanner::isBlank(ImageHandle image, double threshold) {
    return forward("isBlank", [&] { return inner_.isBlank(image, threshold); });
}

// Image files.

void ForwardingScanner::setSaveQuality(std::int32_t quality) {
    forward("setSaveQuality", [&] { inner_.setSaveQuality(quality); });
}
void ForwardingScanner::setPixelTypeCompression(std::int32_t pixelType,
                                                std::int32_t tiffCompression) {
    forward("setPixelTypeCompression",
            [&] { inner_.setPixelTypeCompression(pixelType, tiffCompression); });
}
bool ForwardingScanner::writeBitmapFile(ImageHandle image, const std::filesystem::path& path) {
    return forward("writeBitmapFile", [&] { return inner_.writeBitmapFile(image, path); });
}
bool ForwardingScanner::writeImageFile(ImageHandle image, const std::filesystem::path& path) {
    return forward("writeImageFile", [&] { return inner_.writeImageFile(image, path); });
}
void ForwardingScanner::setPageStage(std::shared_ptr<const PageStage> stage) {
    // The parameter is moved from when the lambda runs, so the rule of running a call exactly once
    // matters here: a second run would pass a null stage.
    forward("setPageStage", [&] { inner_.setPageStage(std::move(stage)); });
}
bool ForwardingScanner::beginMultipageFile(const std::filesystem::path& path) {
    return forward("beginMultipageFile", [&] { return inner_.beginMultipageFile(path); });
}
DocumentPage ForwardingScanner::addPage(ImageHandle image) {
    return forward("addPage", [&] { return inner_.addPage(image); });
}
// Beginning a document, adding pages and ending it are separate passes through the hook; nothing
// here reserves the document for one caller between them.
bool ForwardingScanner::endMultipageFile() {
    return forward("endMultipageFile", [this] { return inner_.endMultipageFile(); });
}

// Errors.

bool ForwardingScanner::errorPending() {
    return forward("errorPending", [this] { return inner_.errorPending(); });
}
void ForwardingScanner::reportError(const std::string& text) {
    forward("reportError", [&] { inner_.reportError(text); });
}

}  // namespace norvane::server
