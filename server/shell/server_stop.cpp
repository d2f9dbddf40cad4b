#include "server/shell/server_stop.h"

#include <cstdlib>

#include "common/caught_fault.h"
#include "server/scanjob/job_file.h"

namespace norvane::server {

void stopServing(ScanServer& server, const std::function<void()>& beforeExit) {
    // A stop that fails leaves the connection's worker as unknown as a stuck one: the process
    // ends the same way. Nothing leaves here, as the window's close handler runs it.
    bool stopped = false;
    try {
        stopped = server.stopListening();
    } catch (...) {
        reportCaughtFault("the stop failed");
    }
    if (stopped) {
        return;
    }
    removeJobFilesAtStop();
    if (beforeExit) {
        beforeExit();
    }
    std::_Exit(0);
}

}  // namespace norvane::server
