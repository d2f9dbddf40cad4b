#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/connection/connection_limits.h"

namespace norvane::server {

inline constexpr std::uint16_t kDefaultPort = 8900;
inline constexpr std::uint16_t kDefaultEsclPort = 8910;

struct ServerOptions {
    bool headless = false;
    bool help = false;
    // Off with --no-announce: the server is not announced on the local network.
    bool announce = true;
    std::uint16_t port = kDefaultPort;
    // The eSCL (AirScan) port; 0 serves no eSCL.
    std::uint16_t esclPort = kDefaultEsclPort;
    // HTTPS for eSCL clients on the same ports (off with --no-escl-tls), with the server's own
    // certificate unless --escl-tls-cert and --escl-tls-key name the administrator's files.
    bool esclTls = true;
    std::string esclTlsCertificate;
    std::string esclTlsKey;
    // --allow: the client addresses and networks served, in place of the settings file's list.
    std::optional<std::string> allowedClients;
    ConnectionLimits limits;
};

// Reads --headless, --port N (0 picks a free port), --escl-port N (0 turns eSCL off),
// --escl-tls-cert FILE with --escl-tls-key FILE, --no-escl-tls, --allow LIST, --no-announce,
// --help, and the time limits in seconds (fractions allowed): --read-timeout,
// --page-timeout, --send-timeout, --stop-timeout, --escl-job-timeout. Each option with a value also
// takes the form
// --option=value. Returns nothing and sets `error` on anything else.
std::optional<ServerOptions> parseServerOptions(const std::vector<std::string>& arguments,
                                                std::string& error);

// The text of --help.
std::string serverUsage();

}  // namespace norvane::server
