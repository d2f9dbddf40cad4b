#pragma once

#include <string>
#include <utility>
#include <vector>

#include "server/escl/escl_device.h"

namespace norvane::server::escl {

// A name-based UUID (version 5, SHA-1) of a device on a host: the same device on the same host
// keeps its UUID across restarts, which clients use to recognise a scanner they have set up.
std::string deviceUuid(const std::string& deviceName, const std::string& host);

// The DNS-SD service type of eSCL scanners served over plain HTTP.
inline constexpr const char* kEsclServiceType = "_uscan._tcp";

// What a DNS-SD announcement of `_uscan._tcp` carries for one device: its instance name and the
// TXT values eSCL clients read, txtvers first: the base path without its leading slash (rs), the
// model (ty), the stable uuid, the protocol version, formats (pdl), colour modes (cs), inputs (is)
// and whether the feeder scans both sides (duplex).
struct EsclAnnouncement {
    std::string serviceName;
    std::vector<std::pair<std::string, std::string>> txt;

    bool operator==(const EsclAnnouncement&) const = default;
};
std::vector<EsclAnnouncement> esclAnnouncements(const std::vector<EsclDevice>& devices);

}  // namespace norvane::server::escl
