#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace norvane::client {

// The port of a scan server whose entry names none.
inline constexpr std::uint16_t kDefaultServerPort = 8900;

struct ServerAddress {
    std::string host;
    std::uint16_t port = kDefaultServerPort;
    bool operator==(const ServerAddress&) const = default;
};

// Reads a server entry as the user typed it: "host", "host:port", a bare IPv6 address, "[v6]" or
// "[v6]:port". Nothing is trimmed. An entry that cannot name a server (an empty host, a port that
// is not a number from 1 to 65535, an unclosed bracket) gives nothing.
std::optional<ServerAddress> parseServerAddress(std::string_view entry);

// The entry that names `address`, host and port: "192.168.1.20:8900", an IPv6 host in brackets
// ("[fe80::1%eth0]:8900"). parseServerAddress reads it back as it was.
std::string serverEntry(const ServerAddress& address);

}  // namespace norvane::client
