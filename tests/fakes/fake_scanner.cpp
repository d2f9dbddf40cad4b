/*
 * Stands in for a scanner so that server code can be tested without a device. Requests append a
 * line of text to a public call list, while a few queries, such as the state or the resolution,
 * leave no trace. Answers come from public fields the test fills beforehand. An acquisition moves
 * a page from the queue into the table of live images under a fresh handle, and later image calls
 * look it up there until it is released. Files receive short text instead of pixels, and a
 * multipage document gathers page sizes until its end writes them out in one go.
 */
#include "tests/fakes/fake_scanner.h"

#include <fstream>
#include <sstream>

#include "common/private_file.h"

namespace norvane::testing {

namespace {

// The stream's default format drops trailing zeros, so 300.0 is recorded as "300" and 8.5 as
// "8.5", where std::to_string would give "8.500000". A change here alters the text of every
// recorded call that carries a double.
std::string number(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

}  // namespace

std::vector<std::string> FakeScanner::callsStartingWith(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const auto& call : calls) {
        if (call.starts_with(prefix)) {
            found.push_back(call);
        }
    }
    return found;
}

void FakeScanner::writeDescription(const std::filesystem::path& path, const std::string& text) {
    auto file = createPrivateFile(path);
    std::fputs(text.c_str(), file.get());
}

void FakeScanner::applyConnectionPresets() {
    record("applyConnectionPresets");
}

bool FakeScanner::listSources() {
    record("listSources");
    // Each listing starts again at the first source; without this, a second listing would go on
    // where the last one stopped.
    nextListed_ = 0;
    return !sources.empty();
}

std::optional<std::string> FakeScanner::nextSourceName() {
    if (nextListed_ >= sources.size()) {
        return std::nullopt;
    }
    return sources[nextListed_++];
}

bool FakeScanner::openDefaultSource() {
    record("openDefaultSource");
    sourceOpen_ = openSucceeds && !sources.empty();
    return sourceOpen_;
}

// Needs an exact match in `sources`. A failed open also leaves the layer without an open source,
// even if one was open before.
bool FakeScanner::openSource(const std::string& name) {
    record("openSource " + name);
    bool known = false;
    for (const auto& source : sources) {
        known = known || source == name;
    }
    sourceOpen_ = openSucceeds && known;
    return sourceOpen_;
}

bool FakeScanner::closeSource() {
    record("closeSource");
    // Saved before the flag is cleared, because the answer says whether there was something to
    // close: a second close in a row returns false.
    const bool wasOpen = sourceOpen_;
    sourceOpen_ = false;
    return wasOpen;
}

void FakeScanner::stopSource() {
    record("stopSource");
}
void FakeScanner::closeSourceManager() {
    record("closeSourceManager");
}

void FakeScanner::unloadSourceManager() {
    record("unloadSourceManager");
    ++teardowns;
}

// Queued pages count only while a source is open. Taking the last page brings the state back from
// more pending to source open, which ends a loop over a feeder.
server::TwainState FakeScanner::state() {
    if (!sourceOpen_) {
        return server::kStateSourceManagerOpen;
    }
    return pages.empty() ? server::kStateSourceOpen : server::kStateMorePending;
}

void FakeScanner::previewPreparation() {
    record("previewPreparation");
}
void FakeScanner::setPixelType(std::int32_t v) {
    record("setPixelType " + std::to_string(v));
}
void FakeScanner::setTransferCount(std::int32_t v) {
    record("setTransferCount " + std::to_string(v));
}
void FakeScanner::setAutoScan(std::int32_t v) {
    record("setAutoScan " + std::to_string(v));
}
void FakeScanner::setFeeder(std::int32_t v) {
    record("setFeeder " + std::to_string(v));
}
void FakeScanner::setDuplex(std::int32_t v) {
    record("setDuplex " + std::to_string(v));
}
void FakeScanner::setMultiTransfer(std::int32_t v) {
    record("setMultiTransfer " + std::to_string(v));
}
void FakeScanner::setPaperSize(std::int32_t v) {
    record("setPaperSize " + std::to_string(v));
}

void FakeScanner::setResolution(double dpi) {
    record("setResolution " + number(dpi));
    resolution_ = dpi;
}

void FakeScanner::setBrightness(double v) {
    record("setBrightness " + number(v));
}
void FakeScanner::setContrast(double v) {
    record("setContrast " + number(v));
}
double FakeScanner::resolution() {
    return resolution_;
}

void FakeScanner::setScanArea(double left, double top, double right, double bottom) {
    record("setScanArea " + number(left) + " " + number(top) + " " + number(right) + " " +
           number(bottom));
}

// Knows just the two physical sizes; other codes read as 0.
double FakeScanner::readCapability(std::int32_t code) {
    if (code == server::kCapPhysicalWidth) {
        return physicalWidth;
    }
    if (code == server::kCapPhysicalHeight) {
        return physicalHeight;
    }
    return 0;
}

bool FakeScanner::feederLoaded() {
    record("feederLoaded");
    return feederSensorLoaded;
}

void FakeScanner::feederPreparation() {
    record("feederPreparation");
}
void FakeScanner::feederPreparation(std::int32_t v) {
    record("feederPreparation " + std::to_string(v));
}

server::ImageHandle FakeScanner::acquireToMemory() {
    record("acquireToMemory");
    if (!sourceOpen_ || pages.empty()) {
        return server::kNoImage;
    }
    // Handles count up and are not reused, so a stale handle cannot reach a later image.
    const server::ImageHandle handle = nextHandle_++;
    images[handle] = Image{pages.front()};
    pages.pop_front();
    return handle;
}

bool FakeScanner::acquireToFile(const std::filesystem::path& path) {
    record("acquireToFile");
    if (acquireToFileWrites) {
        writeDescription(path, "preview");
    }
    return acquireToFileWrites;
}

void FakeScanner::setImageResolution(server::ImageHandle image, double horizontal,
                                     double vertical) {
    record("setImageResolution " + number(horizontal) + " " + number(vertical));
    // `at` throws for a handle that was released or not given out, so a test that uses a dead
    // image fails here instead of creating an empty entry.
    images.at(image).horizontalDpi = horizontal;
    images.at(image).verticalDpi = vertical;
}

server::ImageHandle FakeScanner::cropImage(server::ImageHandle image, std::int32_t left,
                                           std::int32_t top, std::int32_t width,
                                           std::int32_t height) {
    record("cropImage " + std::to_string(left) + " " + std::to_string(top) + " " +
           std::to_string(width) + " " + std::to_string(height));
    // Works on a copy: the original stays in `images` and has to be released separately. The
    // offsets appear only in the recorded text, and the size is capped at the page's, so 900 by
    // 500 from an 850 by 1100 page gives 850 by 500.
    Image cropped = images.at(image);
    cropped.page.width = std::min(width, cropped.page.width);
    cropped.page.height = std::min(height, cropped.page.height);
    const server::ImageHandle handle = nextHandle_++;
    images[handle] = cropped;
    return handle;
}

void FakeScanner::releaseImage(server::ImageHandle image) {
    record("releaseImage");
    images.erase(image);
}

// The page's own flag decides; the threshold is merely recorded.
bool FakeScanner::isBlank(server::ImageHandle image, double threshold) {
    record("isBlank " + number(threshold));
    return images.at(image).page.blank;
}

void FakeScanner::setSaveQuality(std::int32_t v) {
    record("setSaveQuality " + std::to_string(v));
}

void FakeScanner::setPixelTypeCompression(std::int32_t pixelType, std::int32_t compression) {
    record("setPixelTypeCompression " + std::to_string(pixelType) + " " +
           std::to_string(compression));
}

bool FakeScanner::writeBitmapFile(server::ImageHandle image, const std::filesystem::path& path) {
    record("writeBitmapFile");
    const auto& page = images.at(image).page;
    writeDescription(path, "BMP " + std::to_string(page.width) + "x" + std::to_string(page.height));
    return true;
}

bool FakeScanner::writeImageFile(server::ImageHandle image, const std::filesystem::path& path) {
    record("writeImageFile " + path.filename().string());
    const auto& page = images.at(image).page;
    writeDescription(path,
                     "image " + std::to_string(page.width) + "x" + std::to_string(page.height));
    return true;
}

server::settings::DocumentSettings FakeScanner::documentSettings() {
    record("documentSettings");
    return documents;
}

void FakeScanner::setPageStage(std::shared_ptr<const server::PageStage> stage) {
    // Recorded before the move, which leaves `stage` null and would make each call read as "none".
    record(stage ? "setPageStage" : "setPageStage none");
    pageStage = std::move(stage);
}

bool FakeScanner::beginMultipageFile(const std::filesystem::path& path) {
    record("beginMultipageFile " + path.filename().string());
    // A refused begin leaves the path as it was; with no document under way it stays empty, and
    // endMultipageFile then returns false.
    if (beginMultipageSucceeds) {
        multipagePath_ = path;
        multipagePages_.clear();
    }
    return beginMultipageSucceeds;
}

server::DocumentPage FakeScanner::addPage(server::ImageHandle image) {
    record("addPage");
    const auto& page = images.at(image).page;
    multipagePages_.push_back(std::to_string(page.width) + "x" + std::to_string(page.height));
    // The page is already in the list when the limit is checked, so the one that fills the
    // document belongs to it. With a limit of 2, the first page answers kAdded and the second
    // kDocumentFull, and both are written.
    const bool full = documentPageLimit > 0 && multipagePages_.size() >= documentPageLimit;
    return full ? server::DocumentPage::kDocumentFull : server::DocumentPage::kAdded;
}

bool FakeScanner::endMultipageFile() {
    record("endMultipageFile");
    // An empty path means that no document is open. It is cleared after writing, so a second end
    // fails instead of writing the file again.
    if (multipagePath_.empty()) {
        return false;
    }
    // Two default pages give "document 2 850x1100 850x1100".
    std::string text = "document " + std::to_string(multipagePages_.size());
    for (const auto& page : multipagePages_) {
        text += " " + page;
    }
    writeDescription(multipagePath_, text);
    multipagePath_.clear();
    return true;
}

bool FakeScanner::errorPending() {
    return errorIsPending;
}

void FakeScanner::reportError(const std::string& text) {
    record("reportError " + text);
    reportedErrors.push_back(text);
}

}  // namespace norvane::testing
