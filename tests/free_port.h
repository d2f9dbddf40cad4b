#pragma once

#include <cstdint>

namespace norvane::testing {

// A TCP port that was free a moment ago with the few after it, for a listener of a server under
// test and its scanners' own ports. It lies below the ephemeral range, where the outgoing
// connections of tests running beside it take theirs.
std::uint16_t freeLoopbackPort();

}  // namespace norvane::testing
