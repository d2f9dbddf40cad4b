#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvane {

// The local addresses a server is told to bind, in place of every address: IPv4 or IPv6
// literals ("192.168.1.10", "::1", "fe80::1%eth0" with its interface), separated by commas and/or
// blanks as in an allow-list. Returns them in their usual written form, or nothing with `error`
// naming the first entry that is no address (a host name is none: it may stand for several
// addresses, or for none yet when the server starts).
std::optional<std::vector<std::string>> parseListenAddresses(std::string_view text,
                                                             std::string& error);

}  // namespace norvane
