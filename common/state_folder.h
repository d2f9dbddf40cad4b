#pragma once

#include <filesystem>

namespace norvane {

// The server's folder for what it keeps across restarts (the eSCL port of each scanner, its TLS
// certificate): $STATE_DIRECTORY as systemd sets it for the service (its first entry), else
// $XDG_STATE_HOME/norvane, else ~/.local/state/norvane. Made with access for its user only when
// missing. Empty when there is no such folder and it cannot be made: the caller then keeps
// nothing.
std::filesystem::path stateFolder();

}  // namespace norvane
