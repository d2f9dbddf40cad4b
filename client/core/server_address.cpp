/*
 * Turns a server entry into a host and port, and such a pair back into an entry. Reading first
 * settles where the host ends, from a leading bracket or the number of colons, and then hands an
 * explicit port to one shared check. Writing puts brackets round a host that contains a colon,
 * because reading would otherwise take the port for part of the host. Apart from being non-empty,
 * the host is not examined.
 */
#include "client/core/server_address.h"

#include <charconv>

namespace norvane::client {

namespace {

std::optional<std::uint16_t> parsePort(std::string_view text) {
    // Read into a type wider than the port, so that "70000" arrives as a number and fails the
    // range test instead of wrapping round.
    unsigned value = 0;
    const auto* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // The conversion stops at the first character that is no digit, so "80a" yields 80 with `stop`
    // short of the end and is refused here. "-1" fails outright, as an unsigned value takes no
    // sign.
    if (text.empty() || error != std::errc() || stop != end || value == 0 || value > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

std::optional<ServerAddress> withPort(std::string_view host, std::string_view port) {
    if (host.empty()) {
        return std::nullopt;
    }
    const auto number = parsePort(port);
    if (!number) {
        return std::nullopt;
    }
    return ServerAddress{std::string(host), *number};
}

}  // namespace

std::optional<ServerAddress> parseServerAddress(std::string_view entry) {
    if (entry.starts_with('[')) {
        const auto close = entry.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view host = entry.substr(1, close - 1);
        const std::string_view rest = entry.substr(close + 1);
        if (rest.empty()) {
            return host.empty()
                       ? std::nullopt
                       : std::optional(ServerAddress{std::string(host), kDefaultServerPort});
        }
        if (!rest.starts_with(':')) {
            return std::nullopt;
        }
        return withPort(host, rest.substr(1));
    }
    const auto colon = entry.find(':');
    if (colon == std::string_view::npos) {
        return entry.empty() ? std::nullopt
                             : std::optional(ServerAddress{std::string(entry), kDefaultServerPort});
    }
    // More than one colon without brackets: an IPv6 address on the default port.
    if (entry.find(':', colon + 1) != std::string_view::npos) {
        // The last group is never split off as a port: "fe80::1:8900" becomes a host of just that
        // text on the default port.
        return ServerAddress{std::string(entry), kDefaultServerPort};
    }
    // Both halves may be empty here: ":8900" fails on its host and "host:" on its port.
    return withPort(entry.substr(0, colon), entry.substr(colon + 1));
}

std::string serverEntry(const ServerAddress& address) {
    const std::string port = ":" + std::to_string(address.port);
    if (address.host.find(':') != std::string::npos) {
        return "[" + address.host + "]" + port;
    }
    return address.host + port;
}

}  // namespace norvane::client
