#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "server/scanner/layer_use.h"
#include "server/scanner/pause_clock.h"
#include "server/scanner/scanner_access.h"

namespace norvane::server {

// The device list of a shared scanner layer, kept current by a thread of its own, so that a
// connection asking for the list never waits for an enumeration: enumerating devices is slow
// (seconds, for network discovery), and every client asks for the list first. Refresh rule:
//   - enumerate at start, then again `pause` after the end of each enumeration;
//   - never while a connection uses the layer (LayerUse "in use"), and a further `pause` after a
//     connection released it, for a connection that tears down and goes on (a scan job reports
//     its errors and sends its file after its own teardown);
//   - a list asked for before the first enumeration has ended waits for it (or runs it, when the
//     asking connection is what holds the refresher back).
// A device attached or removed is therefore listed at most one pause and two enumerations later.
//
// Without an enumerator the layer itself enumerates, under the layer lock. With one (a helper
// process), the layer is not held while it runs: a connection's call never waits for an
// enumeration. The rule stays, but a list found while a connection used the layer does not
// replace the last one, since a device in use may be missing from it; the devices found are passed
// to the layer (knowSources).
class DeviceListRefresher {
  public:
    // Lists the devices without the layer; nothing on failure or when the stop token, the
    // refresher's end, asks it to give up.
    using Enumerator = std::function<std::optional<std::vector<ListedSource>>(std::stop_token)>;

    // `layerMutex` is held for every call of `layer`; `use` says when connections hold it.
    DeviceListRefresher(ScannerAccess& layer, std::mutex& layerMutex, LayerUseTracker& use,
                        Enumerator enumerator, std::chrono::milliseconds pause, PauseClock& clock);
    // Asks an enumeration under way to give up, and waits for it to end.
    ~DeviceListRefresher();
    DeviceListRefresher(const DeviceListRefresher&) = delete;
    DeviceListRefresher& operator=(const DeviceListRefresher&) = delete;

    // How many enumerations have ended; for observers that wait for a fresh list.
    std::size_t enumerations() const;
    // The list as last enumerated; nothing before the first enumeration has ended.
    std::optional<std::vector<std::string>> currentSources() const;
    // A device of the list as last enumerated, with its maker and model where the enumeration
    // told them; nothing when it is not on the list.
    std::optional<ListedSource> listedSource(const std::string& name) const;
    // The list as last enumerated, for a connection: before the first enumeration has ended it
    // waits for it, or runs it here.
    std::vector<std::string> sources();

  private:
    void refreshUntilStopped(std::stop_token stop);
    // The layer's list; nothing when the layer failed. Called under the layer lock.
    std::optional<std::vector<ListedSource>> enumerate();
    // The enumerator's list, found without the layer lock and under the enumeration lock, which
    // the caller holds; the devices are passed to the layer. Nothing when it failed, or when a
    // connection used the layer meanwhile and there is a list already.
    std::optional<std::vector<ListedSource>> enumerateAside();
    void publish(std::optional<std::vector<ListedSource>> names);
    // A failed enumeration goes to standard error; the same fault again only after a list came
    // or the fault changed, since refreshes run every pause.
    void reportEnumerationFault(const std::string& text);

    ScannerAccess& layer_;
    std::mutex& layerMutex_;
    LayerUseTracker& use_;
    const Enumerator enumerator_;
    const std::chrono::milliseconds pause_;
    PauseClock& clock_;

    // Held for an enumeration through the enumerator, which never runs twice at once; taken
    // before the layer lock, never after it.
    std::mutex enumerationMutex_;
    // Guards the list, which is read without waiting for the layer.
    mutable std::mutex listMutex_;
    std::vector<ListedSource> sources_;
    std::size_t enumerations_ = 0;
    std::string reportedFault_;  // the enumeration fault last reported; empty after a list

    std::jthread thread_;
};

}  // namespace norvane::server
