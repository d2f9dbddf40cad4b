#pragma once

namespace norvane::discovery {

// The DNS-SD service type under which scan servers announce themselves and clients look for them.
inline constexpr const char* kNorvaneServiceType = "_norvane._tcp";

}  // namespace norvane::discovery
