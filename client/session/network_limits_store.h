#pragma once

#include "client/core/network_limits.h"

namespace norvane::client {

// The time limits of the network operations from the client's settings store, in seconds
// (fractions allowed): "ConnectTimeout", "ReplyTimeout", "ScanTimeout" and "StallTimeout" (see
// NetworkLimits). A value that is absent, no number, or not above zero keeps its default. The
// window never writes them: an administrator sets them in the settings file.
NetworkLimits LoadNetworkLimits();

}  // namespace norvane::client
