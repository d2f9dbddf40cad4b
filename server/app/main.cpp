/*
 * Starts the server program in one of three roles: a helper that lists devices over standard input
 * and output, a server without a window, or one with a Qt window. The helper role is settled
 * before the options are parsed, and the windowless one before any Qt application object exists.
 * In the window role, the server is set up first, then handed to the window, and the event loop
 * runs until the application quits.
 */
#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <optional>

#include "common/file_version.h"
#include "server/app/allowed_clients.h"
#include "server/app/headless.h"
#include "server/app/main_window.h"
#include "server/app/startup.h"
#include "server/sane/device_list_helper.h"
#include "server/shell/production_parts.h"

int main(int argc, char* argv[]) {
    using namespace norvane::server;
    // A closed standard output or log pipe must not end the server.
    std::signal(SIGPIPE, SIG_IGN);
    if (argc == 2 && argv[1] == kListDevicesOption) {
        return serveSaneDeviceLists(stdin, stdout);
    }
    // Device enumeration runs this program again, in a process of its own.
    std::error_code noProgram;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", noProgram);
    // If the link cannot be read, the parts are built without a helper path and the start goes on.
    const auto listingHelper =
        noProgram ? std::nullopt : std::optional<std::filesystem::path>(self);
    std::string error;
    const auto options = parseServerOptions({argv + 1, argv + argc}, error);
    if (!options) {
        std::cerr << "NorvaneProSRV: " << error << "\n" << serverUsage() << std::flush;
        return 2;
    }
    if (options->help) {
        std::cout << serverUsage() << std::flush;
        return 0;
    }
    if (options->headless) {
        return runHeadless(*options, productionParts(options->limits, listingHelper));
    }

    QApplication application(argc, argv);
    try {
        QApplication::setApplicationName("Norvane Server");
        QApplication::setApplicationDisplayName("Norvane Server");
        QApplication::setWindowIcon(QIcon(":/server/norvane-server.png"));
        // Closing the window leaves the event loop, and with it the server, running until
        // something asks the application to quit.
        QApplication::setQuitOnLastWindowClosed(false);
        ScanServer server(productionParts(options->limits, listingHelper), false, options->limits);
        // Comes before the eSCL start, so a bad list throws to the handler below before that port
        // serves anyone.
        server.restrictClients(loadAllowedClients(options->allowedClients));
        if (options->esclPort != 0) {
            // Caught here so that a failed eSCL start costs only that service: the user is warned
            // and the window still opens, whereas runHeadless gives up and returns 1.
            try {
                server.startEscl(options->esclPort, esclTlsOf(*options));
            } catch (const std::exception& failure) {
                QMessageBox::warning(nullptr, "Norvane Server", failure.what());
            }
        }
        if (options->announce) {
            server.announceOnNetwork(norvane::ReadFileVersion(norvane::currentExecutablePath()));
        }
        // Declared after the server it is given, so it is destroyed first.
        ServerMainWindow frm_Main(server, options->port);
        frm_Main.show();
        QApplication::exec();
    } catch (const std::exception& failure) {
        QMessageBox::critical(nullptr, "Norvane Server", failure.what());
    } catch (...) {
        QMessageBox::critical(nullptr, "Norvane Server", QString());
    }
    return 0;
}
