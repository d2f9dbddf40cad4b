/*
 * Gives devices their own ports once two things have come, in either order: the device list and
 * the function that binds ports. Both arrivals run the same pass under one mutex; it binds for
 * devices that have no entry yet, fills in the ports and tells the observer. The lookups by port
 * and by UUID read the map this pass fills.
 */
#include "server/site/scanner_ports.h"

#include <set>

#include "common/tcp_listener.h"

namespace norvane::server::site {

ScannerPorts::ScannerPorts(LogWriter log, DevicesObserver devicesChanged)
    : log_(std::move(log)), devicesChanged_(std::move(devicesChanged)) {}

void ScannerPorts::keepIn(const std::filesystem::path& file) {
    std::lock_guard lock(mutex_);
    slots_ = ScannerSlots(file);
}

void ScannerPorts::devicesChanged(std::vector<scanning::ServedDevice> devices) {
    std::lock_guard lock(mutex_);
    bindNewPorts(std::move(devices));
}

void ScannerPorts::serve(std::uint16_t basePort, Binder bind) {
    std::lock_guard lock(mutex_);
    basePort_ = basePort;
    bind_ = std::move(bind);
    bindNewPorts(told_);
}

void ScannerPorts::stopServing() {
    std::lock_guard lock(mutex_);
    // Later device lists still reach the observer, with the ports already in the map, but nothing
    // new is bound.
    bind_ = nullptr;
}

void ScannerPorts::bindNewPorts(std::vector<scanning::ServedDevice> devices) {
    told_ = devices;
    std::set<std::string> served;
    for (const scanning::ServedDevice& device : devices) {
        served.insert(device.uuid);
    }
    for (scanning::ServedDevice& device : devices) {
        if (bind_ && !ports_.contains(device.uuid)) {
            // `served` holds the whole list, so a new device cannot push out the number of another
            // one in it.
            const int slot = slots_.slotOf(device.uuid, device.title, served);
            const int wanted = basePort_ == 0 ? 0 : basePort_ + slot;
            try {
                // Checked as an int, before the cast below would wrap 65536 to 0. Base port 8910
                // and slot 2 give 8912.
                if (wanted > 65535) {
                    throw ListenError("beyond the last port");
                }
                ports_[device.uuid] = bind_(static_cast<std::uint16_t>(wanted));
            } catch (const ListenError&) {
                // The 0 marks the device as tried, so that later lists neither bind nor log it
                // again.
                ports_[device.uuid] = 0;
                if (log_) {
                    log_("Cannot serve the eSCL scanner " + device.title + " on port " +
                         std::to_string(wanted) + "; it is served on port " +
                         std::to_string(basePort_) + " at " + device.basePath + " only");
                }
            }
        }
        device.port = portOf(device.uuid);
    }
    if (devicesChanged_) {
        // Runs with the mutex held: an observer that called deviceAt or withPorts from here would
        // deadlock.
        devicesChanged_(devices);
    }
}

std::uint16_t ScannerPorts::portOf(const std::string& uuid) const {
    const auto found = ports_.find(uuid);
    return found == ports_.end() ? 0 : found->second;
}

std::optional<std::string> ScannerPorts::deviceAt(std::uint16_t port) const {
    std::lock_guard lock(mutex_);
    for (const auto& [uuid, own] : ports_) {
        if (own == port && own != 0) {
            return uuid;
        }
    }
    return std::nullopt;
}

std::vector<scanning::ServedDevice> ScannerPorts::withPorts(
    std::vector<scanning::ServedDevice> devices) const {
    std::lock_guard lock(mutex_);
    for (scanning::ServedDevice& device : devices) {
        device.port = portOf(device.uuid);
    }
    return devices;
}

}  // namespace norvane::server::site
