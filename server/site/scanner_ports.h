#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/scanning/served_device.h"
#include "server/site/scanner_slots.h"

namespace norvane::server::site {

// The scanners' own ports: each device of the catalog is served by itself on the base port plus
// its number from ScannerSlots (so on the same port across restarts), bound when the device
// comes. A port that cannot be bound is logged, and the device is served on the base port only.
// A port stays bound when its device goes, so that the device finds it again when it comes back;
// meanwhile it answers 404.
class ScannerPorts {
  public:
    // Binds a port on the site's front and returns it; throws ListenError.
    using Binder = std::function<std::uint16_t(std::uint16_t port)>;
    using LogWriter = std::function<void(std::string_view)>;
    // Told the devices with their ports each time they change.
    using DevicesObserver = std::function<void(const std::vector<scanning::ServedDevice>&)>;

    ScannerPorts(LogWriter log, DevicesObserver devicesChanged);
    ScannerPorts(const ScannerPorts&) = delete;
    ScannerPorts& operator=(const ScannerPorts&) = delete;

    // Keeps the devices' numbers in `file` across restarts. Set before serving.
    void keepIn(const std::filesystem::path& file);
    // The catalog's devices, on its thread: binds the own ports of new devices while serving,
    // fills in their ports and tells the observer.
    void devicesChanged(std::vector<scanning::ServedDevice> devices);
    // Serves the devices told so far and those to come on ports after `basePort` (0: free ports).
    void serve(std::uint16_t basePort, Binder bind);
    void stopServing();

    // The UUID of the device whose own port this is; nothing for any other port.
    std::optional<std::string> deviceAt(std::uint16_t port) const;
    // The devices with the ports they are served on.
    std::vector<scanning::ServedDevice> withPorts(
        std::vector<scanning::ServedDevice> devices) const;

  private:
    // With the mutex held.
    void bindNewPorts(std::vector<scanning::ServedDevice> devices);
    std::uint16_t portOf(const std::string& uuid) const;

    const LogWriter log_;
    const DevicesObserver devicesChanged_;
    mutable std::mutex mutex_;
    ScannerSlots slots_;
    std::map<std::string, std::uint16_t> ports_;  // by UUID
    std::vector<scanning::ServedDevice> told_;
    std::uint16_t basePort_ = 0;
    Binder bind_;
};

}  // namespace norvane::server::site
