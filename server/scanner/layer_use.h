#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string_view>

#include "common/traced_state.h"
#include "server/scanner/pause_clock.h"

namespace norvane::server {

// How the connection of the moment uses the scanner layer that the serialized scanner shares with
// its device-list refresher, traced as "scanner use":
//
//   free ─────── presets ──────> presets held back ── a call ──> in use ── unload ──> free
//   free, presets held back ── stop of a teardown ──> teardown skipped ── unload ──> free
//   free, teardown skipped ── a call ──> in use
//
// A call is one that reaches the wrapped layer; only from "presets held back" do the presets go
// to the layer before it. "In use" holds the refresher back until the unload of the teardown.
enum class LayerUse { kFree, kPresetsHeldBack, kInUse, kTeardownSkipped };

std::string_view layerUseName(LayerUse use);

// The layer's use with what the refresher needs to know of it: how often a connection took the
// layer and when one last released it. Changes that take or release the layer happen under the
// layer lock, so the refresher, holding that lock, sees no connection take the layer meanwhile.
class LayerUseTracker {
  public:
    explicit LayerUseTracker(PauseClock& clock) : clock_(clock) {}

    LayerUse use() const;
    bool inUse() const { return use() == LayerUse::kInUse; }

    // A connection begins: its presets wait for its first call of the layer.
    void holdPresetsBack();
    // The connection's call `call` reaches the layer; true when the presets held back must go to
    // the layer first. Under the layer lock.
    bool take(std::string_view call);
    // The stop of a teardown found the layer untouched: the rest of the teardown is skipped too.
    void skipTeardown();
    // The teardown ended the connection's use. Under the layer lock when the layer was in use.
    void release();

    // Under the layer lock: how often a connection took the layer from another state than "in
    // use", and how long ago one last released it (the longest duration before the first
    // release).
    std::size_t timesTaken() const;
    std::chrono::steady_clock::duration quietTime() const;
    // Waits, with the layer lock `layer` released meanwhile, until no connection uses the layer;
    // false when `stop` was requested first.
    bool waitUntilFree(std::unique_lock<std::mutex>& layer, std::stop_token stop);
    // Whether the refresher waits in waitUntilFree; for observers.
    bool awaited() const;

  private:
    void set(LayerUse next, std::string_view why);

    PauseClock& clock_;
    mutable std::mutex mutex_;
    TracedState<LayerUse, layerUseName> use_{"scanner use", LayerUse::kFree};
    std::size_t taken_ = 0;
    std::optional<PauseClock::TimePoint> releasedAt_;
    std::size_t waiting_ = 0;
    std::condition_variable_any released_;
};

}  // namespace norvane::server
