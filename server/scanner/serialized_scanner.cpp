/*
 * Puts one mutex in front of a wrapped scanner layer and answers source listings from a copied
 * list. Connection calls go through forward(), which marks the layer as in use until
 * unloadSourceManager() clears the mark. The refresher thread waits for that and for a quiet
 * pause, then enumerates, through the layer or through the enumerator. Results reach readers
 * through publish() under a separate list mutex, so once an enumeration has ended, listing needs
 * no layer lock. Where locks nest, the order is enumeration, layer, list.
 */
#include "server/scanner/serialized_scanner.h"

#include "common/caught_fault.h"

namespace norvane::server {

// The refresher may run before the constructor returns, so refresher_ is declared last: the
// members it reads are already initialised.
SerializedScanner::SerializedScanner(ScannerAccess& inner, std::chrono::milliseconds refreshPause)
    : inner_(inner),
      refreshPause_(refreshPause),
      refresher_([this](std::stop_token stop) { refreshUntilStopped(stop); }) {}

// owned_ is declared before inner_, so the pointer has moved in by the time inner_ binds to its
// target; inner must not be null.
SerializedScanner::SerializedScanner(std::unique_ptr<ScannerAccess> inner,
                                     std::chrono::milliseconds refreshPause)
    : owned_(std::move(inner)),
      inner_(*owned_),
      refreshPause_(refreshPause),
      refresher_([this](std::stop_token stop) { refreshUntilStopped(stop); }) {}

SerializedScanner::SerializedScanner(ScannerAccess& inner, Enumerator enumerator,
                                     std::chrono::milliseconds refreshPause)
    : inner_(inner),
      enumerator_(std::move(enumerator)),
      refreshPause_(refreshPause),
      refresher_([this](std::stop_token stop) { refreshUntilStopped(stop); }) {}

SerializedScanner::SerializedScanner(std::unique_ptr<ScannerAccess> inner, Enumerator enumerator,
                                     std::chrono::milliseconds refreshPause)
    : owned_(std::move(inner)),
      inner_(*owned_),
      enumerator_(std::move(enumerator)),
      refreshPause_(refreshPause),
      refresher_([this](std::stop_token stop) { refreshUntilStopped(stop); }) {}

SerializedScanner::~SerializedScanner() {
    refresher_.request_stop();
    refresher_.join();
}

// The lock lasts until `call` has returned. The mutex is not recursive, so `call` must use inner_
// directly and not another method that locks the layer.
template <typename Call>
decltype(auto) SerializedScanner::forward(Call&& call) {
    std::lock_guard layer(layerMutex_);
    // The exchange clears the mark, so one applyConnectionPresets() reaches the layer once, ahead
    // of the connection's first real call.
    if (presetsHeldBack_.exchange(false)) {
        inner_.applyConnectionPresets();
    }
    // Counts only the step from idle to in use: three calls by one connection add 1, not 3.
    if (!inUse_.exchange(true)) {
        ++layerTaken_;
    }
    teardownSkipped_ = false;
    return call();
}

// An empty list is a valid result and replaces the old one; nullopt means failure and leaves the
// old one in place.
std::optional<std::vector<std::string>> SerializedScanner::enumerate() {
    try {
        std::vector<std::string> names;
        if (inner_.listSources()) {
            while (auto name = inner_.nextSourceName()) {
                names.push_back(std::move(*name));
            }
        }
        return names;
    } catch (...) {
        // A failed enumeration says nothing about the devices: the last list stays and the
        // next refresh tries again.
        reportEnumerationFault(caughtFaultText());
        return std::nullopt;
    }
}

std::optional<std::vector<std::string>> SerializedScanner::enumerateAside() {
    // Taken before the enumerator runs, to tell afterwards whether a connection used the layer
    // meanwhile.
    std::size_t takenBefore = 0;
    bool usedBefore = false;
    {
        std::lock_guard layer(layerMutex_);
        takenBefore = layerTaken_;
        usedBefore = inUse_;
    }
    std::optional<std::vector<std::string>> names;
    try {
        // The token is the refresher's even when a connection's thread runs this from
        // listSources(), so destroying the scanner asks either one to give up.
        names = enumerator_(refresher_.get_stop_token());
    } catch (...) {
        // As with a failed enumeration of the layer: the last list stays.
        reportEnumerationFault(caughtFaultText());
    }
    if (!names) {
        return names;
    }
    std::lock_guard layer(layerMutex_);
    // The counter catches a connection that came and went during the enumeration: inUse_ is false
    // at both ends, but layerTaken_ went from, say, 4 to 5.
    const bool used = usedBefore || inUse_ || layerTaken_ != takenBefore;
    // Before the first enumeration has ended there is nothing to fall back on, so even a list
    // found during use is accepted.
    if (used && enumerations() > 0) {
        return std::nullopt;
    }
    inner_.knowSources(*names);
    return names;
}

void SerializedScanner::reportEnumerationFault(const std::string& text) {
    std::lock_guard list(listMutex_);
    if (text != reportedFault_) {
        reportFault("device enumeration failed", text);
        reportedFault_ = text;
    }
}

void SerializedScanner::publish(std::optional<std::vector<std::string>> names) {
    std::lock_guard list(listMutex_);
    if (names) {
        sources_ = std::move(*names);
        reportedFault_.clear();
    }
    // Failures count too: a failed first enumeration ends the wait in listSources(), which then
    // answers with an empty list.
    ++enumerations_;
}

// Before the first release the result is the longest duration, so the first enumeration is not
// delayed.
std::chrono::steady_clock::duration SerializedScanner::quietTime() const {
    if (!releasedAt_) {
        return std::chrono::steady_clock::duration::max();
    }
    return std::chrono::steady_clock::now() - *releasedAt_;
}

// Holds the layer lock except inside the condition waits, which release it for connections, and
// around the enumerator.
void SerializedScanner::refreshUntilStopped(std::stop_token stop) {
    std::unique_lock layer(layerMutex_);
    for (;;) {
        // The wait returns false only when a stop is requested while the layer is in use; with an
        // idle layer it returns true, and the later checks see the stop.
        if (!layerIdle_.wait(layer, stop, [this] { return !inUse_; })) {
            return;
        }
        // With a pause of 1000 ms and a release 300 ms ago, this sleeps 700 ms, then starts over,
        // since a connection may have taken the layer meanwhile.
        if (const auto quiet = quietTime(); quiet < refreshPause_) {
            // The predicate is constantly false, so notifications do not cut the sleep short; only
            // the timeout or a stop ends it.
            layerIdle_.wait_for(layer, stop, refreshPause_ - quiet, [] { return false; });
            if (stop.stop_requested()) {
                return;
            }
            continue;
        }
        if (enumerator_) {
            // Released before the enumeration lock is taken: enumerateAside() locks the layer
            // while that lock is held, and the opposite order here could deadlock.
            layer.unlock();
            {
                std::lock_guard enumeration(enumerationMutex_);
                publish(enumerateAside());
            }
            layer.lock();
        } else {
            publish(enumerate());
        }
        layerIdle_.wait_for(layer, stop, refreshPause_, [] { return false; });
        if (stop.stop_requested()) {
            return;
        }
    }
}

std::size_t SerializedScanner::enumerations() const {
    std::lock_guard list(listMutex_);
    return enumerations_;
}

void SerializedScanner::applyConnectionPresets() {
    presetsHeldBack_ = true;
    teardownSkipped_ = false;
}

std::optional<std::vector<std::string>> SerializedScanner::currentSources() const {
    std::lock_guard list(listMutex_);
    if (enumerations_ == 0) {
        return std::nullopt;
    }
    return sources_;
}

bool SerializedScanner::listSources() {
    if (enumerations() == 0) {
        // Before the first list there is nothing to answer from: wait for the enumeration in
        // progress, or run it here if the refresher is held back by this very connection.
        if (enumerator_) {
            // Waiting for this mutex is the wait for an enumeration in progress. The count is read
            // again afterwards, since that enumeration may have published.
            std::lock_guard enumeration(enumerationMutex_);
            if (enumerations() == 0) {
                publish(enumerateAside());
            }
        } else {
            // The refresher holds this mutex throughout enumerate(). If it is merely held back by
            // inUse_, the mutex is free and the enumeration runs on this thread.
            std::lock_guard layer(layerMutex_);
            if (enumerations() == 0) {
                publish(enumerate());
            }
        }
    }
    std::lock_guard list(listMutex_);
    // A copy, so that a refresh published during the walk through nextSourceName() neither shifts
    // nor drops names.
    listing_ = sources_;
    nextListed_ = 0;
    return !listing_.empty();
}

std::optional<std::string> SerializedScanner::nextSourceName() {
    std::lock_guard list(listMutex_);
    if (nextListed_ >= listing_.size()) {
        return std::nullopt;
    }
    return listing_[nextListed_++];
}

// Teardown: stop source, close source, close and unload the source manager. A connection that
// never reached the layer skips all four, and its stopSource is what marks the sequence.
void SerializedScanner::stopSource() {
    if (!inUse_) {
        teardownSkipped_ = true;
        return;
    }
    forward([this] { inner_.stopSource(); });
}

bool SerializedScanner::closeSource() {
    if (teardownSkipped_) {
        return false;
    }
    return forward([this] { return inner_.closeSource(); });
}

void SerializedScanner::closeSourceManager() {
    // Checked here because forward() on an idle layer would mark it as in use again.
    if (inUse_) {
        forward([this] { inner_.closeSourceManager(); });
    }
}

// Dropping the held-back presets keeps those of a connection that only listed sources from
// reaching a later call. The layer is released here and not through forward(), which would only
// mark it.
void SerializedScanner::unloadSourceManager() {
    presetsHeldBack_ = false;
    teardownSkipped_ = false;
    if (!inUse_) {
        return;
    }
    std::lock_guard layer(layerMutex_);
    // A destructor does the release, so it happens even if inner_.unloadSourceManager() throws;
    // otherwise the refresher would wait for inUse_ to drop. It is declared after the lock and so
    // runs before the unlock.
    struct ReleaseLayer {
        SerializedScanner& owner;
        ~ReleaseLayer() {
            owner.inUse_ = false;
            owner.releasedAt_ = std::chrono::steady_clock::now();
            owner.layerIdle_.notify_all();
        }
    } release{*this};
    inner_.unloadSourceManager();
}

bool SerializedScanner::openDefaultSource() {
    return forward([this] { return inner_.openDefaultSource(); });
}
// Capturing arguments by reference works in these forwarders because forward() runs the lambda
// before it returns.
bool SerializedScanner::openSource(const std::string& name) {
    return forward([&] { return inner_.openSource(name); });
}
// Even a plain query marks the layer as in use, and the mark stays until unloadSourceManager().
TwainState SerializedScanner::state() {
    return forward([this] { return inner_.state(); });
}

void SerializedScanner::previewPreparation() {
    forward([this] { inner_.previewPreparation(); });
}
void SerializedScanner::setPixelType(std::int32_t pixelType) {
    forward([&] { inner_.setPixelType(pixelType); });
}
void SerializedScanner::setTransferCount(std::int32_t count) {
    forward([&] { inner_.setTransferCount(count); });
}
void SerializedScanner::setAutoScan(std::int32_t on) {
    forward([&] { inner_.setAutoScan(on); });
}
void SerializedScanner::setFeeder(std::int32_t on) {
    forward([&] { inner_.setFeeder(on); });
}
void SerializedScanner::setDuplex(std::int32_t on) {
    forward([&] { inner_.setDuplex(on); });
}
void SerializedScanner::setMultiTransfer(std::int32_t on) {
    forward([&] { inner_.setMultiTransfer(on); });
}
void SerializedScanner::setPaperSize(std::int32_t code) {
    forward([&] { inner_.setPaperSize(code); });
}
void SerializedScanner::setResolution(double dpi) {
    forward([&] { inner_.setResolution(dpi); });
}
void SerializedScanner::setBrightness(double value) {
    forward([&] { inner_.setBrightness(value); });
}
void SerializedScanner::setContrast(double value) {
    forward([&] { inner_.setContrast(value); });
}
double SerializedScanner::resolution() {
    return forward([this] { return inner_.resolution(); });
}
void SerializedScanner::setScanArea(double left, double top, double right, double bottom) {
    forward([&] { inner_.setScanArea(left, top, right, bottom); });
}
double SerializedScanner::readCapability(std::int32_t code) {
    return forward([&] { return inner_.readCapability(code); });
}
bool SerializedScanner::feederLoaded() {
    return forward([this] { return inner_.feederLoaded(); });
}
void SerializedScanner::feederPreparation() {
    forward([this] { inner_.feederPreparation(); });
}
void SerializedScanner::feederPreparation(std::int32_t value) {
    forward([&] { inner_.feederPreparation(value); });
}

void SerializedScanner::setExactPageSize(std::int32_t width, std::int32_t height) {
    forward([&] { inner_.setExactPageSize(width, height); });
}

std::optional<SourceDescription> SerializedScanner::describeSource() {
    return forward([this] { return inner_.describeSource(); });
}

// The layer lock is held for the whole acquisition, so other forwarded calls wait until it ends.
ImageHandle SerializedScanner::acquireToMemory() {
    return forward([this] { return inner_.acquireToMemory(); });
}

bool SerializedScanner::acquireToImageFile(const std::filesystem::path& path) {
    return forward([&] { return inner_.acquireToImageFile(path); });
}

DocumentPage SerializedScanner::acquireToDocument(std::optional<double> blankThreshold) {
    return forward([&] { return inner_.acquireToDocument(blankThreshold); });
}
bool SerializedScanner::acquireToFile(const std::filesystem::path& path) {
    return forward([&] { return inner_.acquireToFile(path); });
}

// Work on an image already acquired takes the same lock as device calls, so it also waits for an
// enumeration that runs through the layer.
void SerializedScanner::setImageResolution(ImageHandle image, double horizontal, double vertical) {
    forward([&] { inner_.setImageResolution(image, horizontal, vertical); });
}
ImageHandle SerializedScanner::cropImage(ImageHandle image, std::int32_t left, std::int32_t top,
                                         std::int32_t width, std::int32_t height) {
    return forward([&] { return inner_.cropImage(image, left, top, width, height); });
}
void SerializedScanner::releaseImage(ImageHandle image) {
    forward([&] { inner_.releaseImage(image); });
}
bool SerializedScanner::isBlank(ImageHandle image, double threshold) {
    return forward([&] { return inner_.isBlank(image, threshold); });
}

void SerializedScanner::setSaveQuality(std::int32_t quality) {
    forward([&] { inner_.setSaveQuality(quality); });
}
void SerializedScanner::setPixelTypeCompression(std::int32_t pixelType,
                                                std::int32_t tiffCompression) {
    forward([&] { inner_.setPixelTypeCompression(pixelType, tiffCompression); });
}
bool SerializedScanner::writeBitmapFile(ImageHandle image, const std::filesystem::path& path) {
    return forward([&] { return inner_.writeBitmapFile(image, path); });
}
bool SerializedScanner::writeImageFile(ImageHandle image, const std::filesystem::path& path) {
    return forward([&] { return inner_.writeImageFile(image, path); });
}
bool SerializedScanner::beginMultipageFile(const std::filesystem::path& path) {
    return forward([&] { return inner_.beginMultipageFile(path); });
}
DocumentPage SerializedScanner::addPage(ImageHandle image) {
    return forward([&] { return inner_.addPage(image); });
}
bool SerializedScanner::endMultipageFile() {
    return forward([this] { return inner_.endMultipageFile(); });
}

bool SerializedScanner::errorPending() {
    return forward([this] { return inner_.errorPending(); });
}
void SerializedScanner::reportError(const std::string& text) {
    forward([&] { inner_.reportError(text); });
}

}  // namespace norvane::server
