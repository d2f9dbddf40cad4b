#pragma once

#include <string>

namespace norvane::server::scanning {

// A name-based UUID (version 5, SHA-1) of a device on a host: the same device on the same host
// keeps its UUID across restarts, which clients use to recognise a scanner they have set up.
std::string deviceUuid(const std::string& deviceName, const std::string& host);

}  // namespace norvane::server::scanning
