#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "server/scanning/served_device.h"

namespace norvane::server::escl {

// The DNS-SD service types of eSCL scanners served over plain HTTP and over HTTPS.
inline constexpr const char* kEsclServiceType = "_uscan._tcp";
inline constexpr const char* kEsclTlsServiceType = "_uscans._tcp";

// What a DNS-SD announcement of one device carries: its type, instance name and port, and the TXT
// values eSCL clients read, txtvers first: the base path without its leading slash (rs), the
// model (ty), the maker and model apart (mfg, mdl), the stable uuid, the protocol version,
// formats (pdl), colour modes (cs), inputs (is), whether the feeder scans both sides (duplex),
// the page about the scanner (adminurl) and its icon (representation).
struct EsclAnnouncement {
    std::string type;
    std::string serviceName;
    std::uint16_t port = 0;
    std::vector<std::pair<std::string, std::string>> txt;

    bool operator==(const EsclAnnouncement&) const = default;
};

// A device with a port of its own is announced there with rs=eSCL; one without (its port could
// not be bound) on `basePort` under its base path. `host` is the name in the URLs of the TXT
// record; with `tls` each device is announced as `_uscans._tcp` as well, on the same port (which
// takes both).
std::vector<EsclAnnouncement> esclAnnouncements(const std::vector<scanning::ServedDevice>& devices,
                                                std::uint16_t basePort, const std::string& host,
                                                bool tls);

}  // namespace norvane::server::escl
