#include <QApplication>
#include <QIcon>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>
#include <optional>
#include <stdexcept>
#include <variant>

#include "common/caught_fault.h"
#include "common/file_version.h"
#include "server/app/allowed_clients.h"
#include "server/app/headless.h"
#include "server/app/main_window.h"
#include "server/app/server_program.h"
#include "server/app/startup.h"
#include "server/shell/production_parts.h"

// The server with its window and tray icon, for a desktop; --headless runs it as NorvaneProSRV
// runs.
int main(int argc, char* argv[]) {
    using namespace norvane::server;
    auto start = startServerProgram(argc, argv, "NorvaneProSRVTray", std::nullopt);
    if (const int* exitCode = std::get_if<int>(&start)) {
        return *exitCode;
    }
    const ServerOptions& options = std::get<ServerStart>(start).options;
    const auto& listingHelper = std::get<ServerStart>(start).listingHelper;
    if (options.headless) {
        return runHeadless(options,
                           productionParts(options.limits, listingHelper, options.scanners));
    }

    QApplication application(argc, argv);
    // The window's own texts in the desktop's language where there is a table for it.
    QTranslator windowTexts;
    if (windowTexts.load(QLocale::system(), "norvane_server", "_", ":/i18n")) {
        QApplication::installTranslator(&windowTexts);
    }
    std::optional<ScanServer> server;
    std::optional<ServerMainWindow> frm_Main;
    try {
        QApplication::setApplicationName("Norvane Server");
        QApplication::setApplicationDisplayName("Norvane Server");
        QApplication::setWindowIcon(QIcon(":/server/norvane-server.png"));
        QApplication::setQuitOnLastWindowClosed(false);
        server.emplace(productionParts(options.limits, listingHelper, options.scanners), false,
                       options.limits);
        server->restrictClients(loadAllowedClients(options.allowedClients));
        if (const auto problems = checkScannerSettings(*server, options.logSwitch);
            !problems.empty()) {
            std::string text = "The scanner settings do not fit the scanners:";
            for (const std::string& problem : problems) {
                text += "\n" + problem;
            }
            throw std::runtime_error(text);
        }
        server->listenOn(options.listenAddresses);
        server->deliverTo(options.delivery, options.buttonPause);
        if (options.esclPort != 0) {
            try {
                server->startEscl(options.esclPort, esclTlsOf(options), httpSettingsOf(options));
            } catch (const std::exception& failure) {
                QMessageBox::warning(nullptr, "Norvane Server", failure.what());
            }
        }
        if (options.announce) {
            server->announceOnNetwork(norvane::ReadFileVersion(norvane::currentExecutablePath()));
        }
        frm_Main.emplace(*server, options.port, options.logSwitch);
        frm_Main->show();
    } catch (...) {
        // The server could not start: said where a service's failures are looked for, and shown
        // to whoever started the window.
        const std::string fault = norvane::caughtFaultText();
        const std::string text = fault.empty() ? "The server could not start." : fault;
        norvane::reportFault("start-up failed", text);
        QMessageBox::critical(nullptr, "Norvane Server", QString::fromStdString(text));
        return 1;
    }
    // Outside the start-up's catch: what the window's handlers meet they deal with themselves,
    // since no error passes Qt's frames on every architecture.
    return QApplication::exec();
}
