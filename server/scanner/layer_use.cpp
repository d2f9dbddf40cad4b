#include "server/scanner/layer_use.h"

namespace norvane::server {

std::string_view layerUseName(LayerUse use) {
    switch (use) {
        case LayerUse::kFree:
            return "free";
        case LayerUse::kPresetsHeldBack:
            return "presets held back";
        case LayerUse::kInUse:
            return "in use";
        case LayerUse::kTeardownSkipped:
            return "teardown skipped";
    }
    return "unknown";
}

LayerUse LayerUseTracker::use() const {
    std::lock_guard lock(mutex_);
    return use_;
}

void LayerUseTracker::set(LayerUse next, std::string_view why) {
    std::lock_guard lock(mutex_);
    use_.set(next, why);
}

void LayerUseTracker::holdPresetsBack() {
    set(LayerUse::kPresetsHeldBack, "a connection began");
}

bool LayerUseTracker::take(std::string_view call) {
    std::lock_guard lock(mutex_);
    const bool presetsDue = use_ == LayerUse::kPresetsHeldBack;
    if (use_ != LayerUse::kInUse) {
        ++taken_;
        use_.set(LayerUse::kInUse, call);
    }
    return presetsDue;
}

void LayerUseTracker::skipTeardown() {
    set(LayerUse::kTeardownSkipped, "teardown before any call reached the layer");
}

void LayerUseTracker::release() {
    bool wasInUse = false;
    {
        std::lock_guard lock(mutex_);
        wasInUse = use_ == LayerUse::kInUse;
        use_.set(LayerUse::kFree, "teardown");
        if (wasInUse) {
            releasedAt_ = clock_.now();
        }
    }
    if (wasInUse) {
        released_.notify_all();
    }
}

std::size_t LayerUseTracker::timesTaken() const {
    std::lock_guard lock(mutex_);
    return taken_;
}

std::chrono::steady_clock::duration LayerUseTracker::quietTime() const {
    std::lock_guard lock(mutex_);
    if (!releasedAt_) {
        return std::chrono::steady_clock::duration::max();
    }
    return clock_.now() - *releasedAt_;
}

bool LayerUseTracker::waitUntilFree(std::unique_lock<std::mutex>& layer, std::stop_token stop) {
    {
        std::lock_guard lock(mutex_);
        ++waiting_;
    }
    const bool free = released_.wait(layer, stop, [this] {
        std::lock_guard lock(mutex_);
        return use_ != LayerUse::kInUse;
    });
    std::lock_guard lock(mutex_);
    --waiting_;
    return free;
}

bool LayerUseTracker::awaited() const {
    std::lock_guard lock(mutex_);
    return waiting_ > 0;
}

}  // namespace norvane::server
