#pragma once

#include <sys/types.h>

#include <cstdio>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "server/scanner/source_description.h"

namespace norvane::server {

// Device enumeration in a process of its own. Listing SANE's devices takes seconds where network
// backends are configured, and SANE may not be used from two threads at once: enumerated in the
// server, it would hold the scanner layer while a connection waits for its first scanner call.
// The server program run with this option serves device lists until its input ends.
inline constexpr std::string_view kListDevicesOption = "--list-sane-devices";

// The helper's side. SANE is started once, as in the server, so a list costs what it cost in the
// server and not a process start and a load of every backend. For each line read from `in` it
// writes "ok" and every device on a line of its own (its name, vendor and model, tab-separated),
// or "failed" when SANE could not list its devices, and then an empty line. 0 when `in` has ended,
// 1 when SANE could not start.
int serveSaneDeviceLists(std::FILE* in, std::FILE* out);

// The server's side: one helper process, started on the first list asked for and again after it
// ended or failed. Calls from several threads take turns.
class DeviceListHelper {
  public:
    // `command`: the program and its arguments (the server program and kListDevicesOption).
    explicit DeviceListHelper(std::vector<std::string> command);
    // Ends the helper, even in the middle of a list.
    ~DeviceListHelper();
    DeviceListHelper(const DeviceListHelper&) = delete;
    DeviceListHelper& operator=(const DeviceListHelper&) = delete;

    // The helper's list; nothing when it could not be started, failed or ended, or when `stop`
    // was requested meanwhile (the helper is then ended, since a backend may take long).
    std::optional<std::vector<ListedSource>> listDevices(std::stop_token stop = {});

  private:
    bool start();
    void end();
    // One request and the lines of its reply, the closing empty line left out; nothing when the
    // helper ended first.
    std::optional<std::vector<std::string>> exchange(std::stop_token stop);
    // The next line of the helper's reply; nothing when the helper's output ended.
    std::optional<std::string> readLine();

    const std::vector<std::string> command_;
    std::mutex turn_;
    pid_t helper_ = -1;
    int requests_ = -1;
    int replies_ = -1;
    std::string received_;
};

}  // namespace norvane::server
