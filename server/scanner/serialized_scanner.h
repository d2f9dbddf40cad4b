#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/scanner/device_list_refresher.h"
#include "server/scanner/forwarding_scanner.h"
#include "server/scanner/layer_use.h"
#include "server/scanner/pause_clock.h"

namespace norvane::server {

// A scanner layer shared by the server's threads: every call of the wrapped layer runs under one
// lock, and the source list is answered from a copy that a DeviceListRefresher keeps current;
// the refresher never enumerates while a connection uses the layer (LayerUse).
//
// A connection that only lists sources never reaches the wrapped layer: its connection presets
// are held back until its first other call, and a teardown that follows no such call is skipped,
// since the layer is still in the closed state in which the previous teardown left it. Such a
// connection thus never waits for an enumeration.
class SerializedScanner : public ForwardingScanner {
  public:
    static constexpr std::chrono::milliseconds kDefaultRefreshPause{1000};
    using Enumerator = DeviceListRefresher::Enumerator;

    explicit SerializedScanner(ScannerAccess& inner,
                               std::chrono::milliseconds refreshPause = kDefaultRefreshPause,
                               PauseClock& clock = PauseClock::steady());
    // Owns the wrapped layer as well.
    explicit SerializedScanner(std::unique_ptr<ScannerAccess> inner,
                               std::chrono::milliseconds refreshPause = kDefaultRefreshPause,
                               PauseClock& clock = PauseClock::steady());
    // Enumerates through `enumerator` instead, without holding the layer (see
    // DeviceListRefresher).
    SerializedScanner(ScannerAccess& inner, Enumerator enumerator,
                      std::chrono::milliseconds refreshPause = kDefaultRefreshPause,
                      PauseClock& clock = PauseClock::steady());
    SerializedScanner(std::unique_ptr<ScannerAccess> inner, Enumerator enumerator,
                      std::chrono::milliseconds refreshPause = kDefaultRefreshPause,
                      PauseClock& clock = PauseClock::steady());
    SerializedScanner(const SerializedScanner&) = delete;
    SerializedScanner& operator=(const SerializedScanner&) = delete;

    // How many enumerations have ended; for observers that wait for a fresh list.
    std::size_t enumerations() const { return refresher_.enumerations(); }
    // The device list as last enumerated, without touching a connection's listing; nothing
    // before the first enumeration has ended.
    std::optional<std::vector<std::string>> currentSources() const {
        return refresher_.currentSources();
    }
    // The connection's use of the layer, and whether the refresher waits for its end; for
    // observers.
    LayerUse use() const { return use_.use(); }
    bool refreshWaitsForTheLayer() const { return use_.awaited(); }

    void applyConnectionPresets() override;
    bool listSources() override;
    std::optional<std::string> nextSourceName() override;
    // From the refresher's list, as the listing is: without the layer.
    std::optional<ListedSource> listedSource(const std::string& name) override {
        return refresher_.listedSource(name);
    }
    // The teardown: stop source, close source, close and unload the source manager. A connection
    // that never reached the layer skips all four, and its stopSource is what marks the sequence.
    void stopSource() override;
    bool closeSource() override;
    void closeSourceManager() override;
    void unloadSourceManager() override;

  protected:
    // Under the layer lock, after the presets held back; the connection uses the layer from here
    // on.
    void guardCall(std::string_view name, const std::function<void()>& call) override;

  private:
    SerializedScanner(ScannerAccess* borrowed, std::unique_ptr<ScannerAccess> owned,
                      Enumerator enumerator, std::chrono::milliseconds refreshPause,
                      PauseClock& clock);

    std::unique_ptr<ScannerAccess> owned_;
    // Held for every call of the wrapped layer, enumerations included.
    std::mutex layerMutex_;
    LayerUseTracker use_;
    // The listing a connection walks with nextSourceName.
    std::mutex listingMutex_;
    std::vector<std::string> listing_;
    std::size_t nextListed_ = 0;
    // Last: its thread uses everything above.
    DeviceListRefresher refresher_;
};

}  // namespace norvane::server
