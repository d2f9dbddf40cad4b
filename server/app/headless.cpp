/*
 * Runs the server from start to stop on the calling thread. Client limits, addresses, delivery and
 * scanner settings are applied before activateServer starts the listening, and the thread then
 * sleeps until a stop signal arrives. Failures and warnings go to standard error, while standard
 * output carries the lines that tell of serving and stopping.
 */
#include "server/app/headless.h"

#include <pthread.h>
#include <signal.h>

#include <iostream>

#include "common/file_version.h"
#include "server/app/allowed_clients.h"
#include "server/app/startup.h"
#include "server/shell/server_stop.h"

namespace norvane::server {

int runHeadless(const ServerOptions& options, const ScanServer::PartsFactory& makeParts) {
    // Blocked before any thread starts, so that every thread inherits the mask and the signals
    // wait for sigwait below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    ScanServer server(makeParts, true, options.limits);
    try {
        // A bad list ends the program here, before a port is open.
        server.restrictClients(loadAllowedClients(options.allowedClients));
    } catch (const std::exception& error) {
        std::cerr << "NorvaneProSRV: " << error.what() << std::endl;
        return 1;
    }
    server.listenOn(options.listenAddresses);
    server.deliverTo(options.delivery, options.buttonPause);
    // Every problem is printed before the exit, so one run shows them all.
    if (const auto problems = checkScannerSettings(server, options.logSwitch); !problems.empty()) {
        for (const std::string& problem : problems) {
            std::cerr << "NorvaneProSRV: " << problem << std::endl;
        }
        std::cerr << "NorvaneProSRV: the scanner settings do not fit the scanners: not started"
                  << std::endl;
        return 1;
    }
    const std::string version = ReadFileVersion(currentExecutablePath());
    if (options.announce) {
        server.announceOnNetwork(version);
    }
    const std::string failure = activateServer(server, options.port, version, options.logSwitch);
    // Listening decides, not the message: a failure reported while the server listens is only a
    // warning, and the start goes on.
    if (!server.listening()) {
        std::cerr << "NorvaneProSRV: " << failure << std::endl;
        return 1;
    }
    if (!failure.empty()) {
        std::cerr << "NorvaneProSRV: " << failure << std::endl;
    }
    // Both ports serve before the first line is printed, so whoever waits for it can connect.
    if (options.esclPort != 0) {
        try {
            server.startEscl(options.esclPort, esclTlsOf(options), httpSettingsOf(options));
        } catch (const std::exception& error) {
            std::cerr << "NorvaneProSRV: " << error.what() << std::endl;
            // The main port is already being served at this point, so it is closed again before
            // the program gives up.
            server.stopListening();
            return 1;
        }
    }
    std::cout << "NorvaneProSRV listening on port " << server.port() << std::endl;
    if (options.esclPort != 0) {
        std::cout << "NorvaneProSRV serving eSCL on port " << server.esclPort() << std::endl;
    }

    int received = 0;
    // A signal that came during start-up is still pending because it was blocked, and sigwait
    // returns at once for it. The stop then runs as ordinary code on this thread, not in a signal
    // handler, so it may lock and allocate.
    sigwait(&stopSignals, &received);
    const auto sayStopped = [] { std::cout << "NorvaneProSRV stopped" << std::endl; };
    // The callback prints the closing line itself after its message, just as the normal path does
    // below.
    stopServing(server, [&sayStopped] {
        std::cerr << "NorvaneProSRV: the connection in service did not end in time" << std::endl;
        sayStopped();
    });
    sayStopped();
    return 0;
}

}  // namespace norvane::server
