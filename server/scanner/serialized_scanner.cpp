/*
 * Lets threads share one scanner layer by running its calls under layerMutex_, while listings are
 * answered from the refresher's copy. The first guarded call marks the layer as used, and use_
 * then decides whether each teardown step reaches the layer or is skipped. A connection starts
 * with its presets, and its teardown runs from stopSource to unloadSourceManager, which ends the
 * use.
 */
#include "server/scanner/serialized_scanner.h"

namespace norvane::server {

// One of `borrowed` and `owned` is set. The base class is initialised first, so it reads `owned`
// before the pointer is moved into owned_; the layer itself stays at the same address.
SerializedScanner::SerializedScanner(ScannerAccess* borrowed, std::unique_ptr<ScannerAccess> owned,
                                     Enumerator enumerator, std::chrono::milliseconds refreshPause,
                                     PauseClock& clock)
    : ForwardingScanner(owned ? *owned : *borrowed),
      owned_(std::move(owned)),
      use_(clock),
      refresher_(inner(), layerMutex_, use_, std::move(enumerator), refreshPause, clock) {}

SerializedScanner::SerializedScanner(ScannerAccess& inner, std::chrono::milliseconds refreshPause,
                                     PauseClock& clock)
    : SerializedScanner(&inner, nullptr, {}, refreshPause, clock) {}

SerializedScanner::SerializedScanner(std::unique_ptr<ScannerAccess> inner,
                                     std::chrono::milliseconds refreshPause, PauseClock& clock)
    : SerializedScanner(nullptr, std::move(inner), {}, refreshPause, clock) {}

SerializedScanner::SerializedScanner(ScannerAccess& inner, Enumerator enumerator,
                                     std::chrono::milliseconds refreshPause, PauseClock& clock)
    : SerializedScanner(&inner, nullptr, std::move(enumerator), refreshPause, clock) {}

SerializedScanner::SerializedScanner(std::unique_ptr<ScannerAccess> inner, Enumerator enumerator,
                                     std::chrono::milliseconds refreshPause, PauseClock& clock)
    : SerializedScanner(nullptr, std::move(inner), std::move(enumerator), refreshPause, clock) {}

void SerializedScanner::guardCall(std::string_view name, const std::function<void()>& call) {
    std::lock_guard layer(layerMutex_);
    // A true result means presets were held back: they are applied under the same lock as the
    // call, so no other thread's call can come between the two.
    if (use_.take(name)) {
        inner().applyConnectionPresets();
    }
    call();
}

void SerializedScanner::applyConnectionPresets() {
    if (use_.inUse()) {
        // The layer was never released (a teardown failed on the way): nothing waits for it.
        ForwardingScanner::applyConnectionPresets();
        return;
    }
    use_.holdPresetsBack();
}

bool SerializedScanner::listSources() {
    // Fetched before listingMutex_ is taken, so that lock covers just the swap of the list and the
    // reset of the position.
    auto names = refresher_.sources();
    std::lock_guard listing(listingMutex_);
    listing_ = std::move(names);
    nextListed_ = 0;
    return !listing_.empty();
}

std::optional<std::string> SerializedScanner::nextSourceName() {
    std::lock_guard listing(listingMutex_);
    if (nextListed_ >= listing_.size()) {
        return std::nullopt;
    }
    return listing_[nextListed_++];
}

void SerializedScanner::stopSource() {
    if (!use_.inUse()) {
        use_.skipTeardown();
        return;
    }
    ForwardingScanner::stopSource();
}

bool SerializedScanner::closeSource() {
    // stopSource must have run before this, since it sets the mark tested here.
    if (use_.use() == LayerUse::kTeardownSkipped) {
        return false;
    }
    return ForwardingScanner::closeSource();
}

void SerializedScanner::closeSourceManager() {
    if (use_.inUse()) {
        ForwardingScanner::closeSourceManager();
    }
}

void SerializedScanner::unloadSourceManager() {
    if (!use_.inUse()) {
        use_.release();
        return;
    }
    // Locked before `release` is declared: destructors run in reverse, so the use ends while the
    // layer is still locked. The unload goes to inner() directly because guardCall would lock this
    // non-recursive mutex a second time.
    std::lock_guard layer(layerMutex_);
    // Released even when the layer fails to unload: the connection is over either way.
    struct Release {
        LayerUseTracker& use;
        ~Release() { use.release(); }
    } release{use_};
    inner().unloadSourceManager();
}

}  // namespace norvane::server
