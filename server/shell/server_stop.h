#pragma once

#include <functional>

#include "server/shell/scan_server.h"

namespace norvane::server {

// Stops the server as ScanServer::stopListening does. When the connection in service does not end
// within the stop deadline, its worker is stuck where the cut cannot reach it (a device driver
// that never returns), and the server must not be destroyed under it (nor when the stop itself
// failed, which is reported on standard error): the job files are removed,
// `beforeExit` says what the program says last, and the process ends here with status 0, as
// after any other stop.
void stopServing(ScanServer& server, const std::function<void()>& beforeExit = {});

}  // namespace norvane::server
