#include <variant>

#include "server/app/headless.h"
#include "server/app/server_program.h"
#include "server/shell/production_parts.h"

// The server without window or tray, as a service runs it: no graphical library is linked.
int main(int argc, char* argv[]) {
    using namespace norvane::server;
    auto start = startServerProgram(argc, argv, "NorvaneProSRV", kServiceSettingsFile);
    if (const int* exitCode = std::get_if<int>(&start)) {
        return *exitCode;
    }
    const ServerStart& server = std::get<ServerStart>(start);
    return runHeadless(server.options, productionParts(server.options.limits, server.listingHelper,
                                                       server.options.scanners));
}
