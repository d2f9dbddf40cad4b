#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvane::server {

// Device enumeration in a process of its own. Listing SANE's devices takes seconds where network
// backends are configured, and SANE may not be used from two threads at once: enumerated in the
// server, it would hold the scanner layer while a connection waits for its first scanner call.
// The server program run with this option prints the names and ends.
inline constexpr std::string_view kListDevicesOption = "--list-sane-devices";

// The helper's side: starts SANE, prints every device name on a line of its own, stops SANE.
// 0 on success, 1 when SANE could not list its devices.
int printSaneDeviceNames(std::FILE* out);

// The server's side: runs `program` with kListDevicesOption and reads the names it prints;
// nothing when the program cannot be run or does not end with success.
std::optional<std::vector<std::string>> listDevicesThroughHelper(
    const std::filesystem::path& program);

}  // namespace norvane::server
