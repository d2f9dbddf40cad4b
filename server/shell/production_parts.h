#pragma once

#include <functional>
#include <string>

#include "server/shell/scan_server.h"

namespace norvane::server {

// The SANE scanner layer and the real services of a connection.
ServerParts makeProductionParts(LogWriter writeLog, ScanServer::ErrorReporter reportError);

}  // namespace norvane::server
