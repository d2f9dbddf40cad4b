#include "server/shell/server_stop.h"

#include <cstdlib>

#include "server/scanjob/job_file.h"

namespace norvane::server {

void stopServing(ScanServer& server, const std::function<void()>& beforeExit) {
    if (server.stopListening()) {
        return;
    }
    removeJobFilesAtStop();
    if (beforeExit) {
        beforeExit();
    }
    std::_Exit(0);
}

}  // namespace norvane::server
