#pragma once

#include <string_view>

namespace norvane::protocol {

// The first wire line of every connection chooses its kind: this line a scan connection (a
// scan job header follows), any other line a command connection (command codes follow).
inline constexpr std::string_view kScanGreeting = "Norvane";
// The line the client opens its command connections with.
inline constexpr std::string_view kCommandGreeting = "Norvane Pro";

}  // namespace norvane::protocol
