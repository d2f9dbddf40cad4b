#pragma once

#include "server/app/server_options.h"
#include "server/shell/scan_server.h"

namespace norvane::server {

// Runs the server without window or tray until SIGINT or SIGTERM, then stops it as closing the
// window does. Returns the process exit code: non-zero when the port cannot be bound.
int runHeadless(const ServerOptions& options, const ScanServer::PartsFactory& makeParts);

}  // namespace norvane::server
