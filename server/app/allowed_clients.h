#pragma once

#include <optional>
#include <string>

#include "common/address_allow_list.h"

namespace norvane::server {

// The clients the server serves: the command line's list when one was given, else "AllowedClients"
// of the settings "Keldor Works"/"NorvaneSRV"; absent or empty, the peers of the local network
// (AddressAllowList::localNetworks), and "any" for everyone. Throws
// std::runtime_error naming the bad entry, so that a mistyped list never leaves the server open to
// all.
AddressAllowList loadAllowedClients(const std::optional<std::string>& fromCommandLine);

}  // namespace norvane::server
