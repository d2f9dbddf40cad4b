#pragma once

#include <functional>
#include <string>

#include "server/shell/scan_server.h"

namespace norvane::server {

// The SANE scanner layer and the real services of a connection, with the default limits.
ServerParts makeProductionParts(LogWriter writeLog, ScanServer::ErrorReporter reportError);

// The same, with the flatbed page wait of `limits`.
ScanServer::PartsFactory productionParts(const ConnectionLimits& limits);

}  // namespace norvane::server
