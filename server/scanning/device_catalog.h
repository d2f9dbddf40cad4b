#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "server/scanner/scanner_access.h"
#include "server/scanner/scanner_claim.h"
#include "server/scanning/served_device.h"
#include "server/settings/scanner_settings.h"

namespace norvane::server::scanning {

// The devices the HTTP side offers (eSCL and the web page), with what each can do. Clients give up
// on a request after about five seconds, and opening a device can take longer, so capabilities are
// never learned inside a request: a thread of the catalog watches the server's device list and
// opens each new device once, between scanner users (it takes the scanner claim as a device probe
// and tries again later while someone else holds it), to read its options. A device that cannot be
// opened or described is left out until the list changes (a device its `sane.` settings do not fit
// among them: the SANE layer refuses to open it). Devices of SANE's eSCL backends (airscan, escl)
// are not offered: they speak eSCL themselves, and among them are this server's own scanners. The
// administrator's [scanner] settings give a device its title and location, and hide it from eSCL,
// the web page or both.
class DeviceCatalog {
  public:
    // The server's device list as last enumerated; nothing before the first enumeration.
    using DeviceLister = std::function<std::optional<std::vector<std::string>>()>;
    // Told the devices offered each time they change (one appears, goes or is described anew),
    // on the catalog's thread.
    using DevicesObserver = std::function<void(const std::vector<ServedDevice>&)>;
    static constexpr std::chrono::milliseconds kDefaultWatchPause{1000};

    DeviceCatalog(ScannerAccess& scanner, ScannerClaim& claim, DeviceLister listDevices,
                  std::string host, std::chrono::milliseconds watchPause = kDefaultWatchPause,
                  DevicesObserver devicesChanged = {},
                  std::shared_ptr<const settings::ScannerBook> settings = nullptr);
    ~DeviceCatalog();
    DeviceCatalog(const DeviceCatalog&) = delete;
    DeviceCatalog& operator=(const DeviceCatalog&) = delete;

    std::vector<ServedDevice> devices() const;
    // Whether the device list has been enumerated and every device on it looked at.
    bool complete() const;
    // Waits until every listed device has been looked at, at most `limit`; false on time-out.
    bool awaitComplete(std::chrono::milliseconds limit) const;

  private:
    void watchUntilStopped(std::stop_token stop);
    // The server's device list; nothing when it is not enumerated yet or the listing failed (a
    // fault reported once until the listing works again).
    std::optional<std::vector<std::string>> listedDevices(std::string& reportedFault);
    // Opens the device and reads its description; false when the scanner was in use. A device
    // that fails is reported and left out.
    bool probe(const std::string& name, std::optional<SourceDescription>& description);
    // Gives each offered device its number among those of the same title: kept while it stays
    // listed, the lowest free one for a device that comes (so a replugged device gets its number
    // back), in the order of SANE names for devices that come together.
    void renumber();

    ScannerAccess& scanner_;
    ScannerClaim& claim_;
    DeviceLister listDevices_;
    const std::string host_;
    const std::chrono::milliseconds watchPause_;
    const DevicesObserver devicesChanged_;
    const std::shared_ptr<const settings::ScannerBook> settings_;

    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    std::vector<std::string> listed_;
    // Every device looked at, with what it offered (nothing: it could not be described).
    std::map<std::string, std::optional<SourceDescription>> probed_;
    std::map<std::string, int> numbers_;
    bool complete_ = false;

    std::jthread watcher_;
};

}  // namespace norvane::server::scanning
