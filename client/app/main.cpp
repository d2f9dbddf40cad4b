#include <QGuiApplication>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "client/app/client_application.h"
#include "client/app/language_dispatcher.h"
#include "client/app/main_window.h"
#include "client/app/window_geometry_store.h"
#include "client/app/window_placement.h"
#include "client/core/command_line.h"
#include "common/file_version.h"

namespace {

std::vector<std::string> argumentsOf(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

bool noDisplay() {
    return qEnvironmentVariableIsEmpty("DISPLAY") &&
           qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
           qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

}  // namespace

int main(int argc, char** argv) {
    using namespace norvane::client;

    // Answered before any window exists, so that they work without a display.
    switch (commandLineAction(argumentsOf(argc, argv))) {
        case CommandLineAction::PrintHelp:
            std::cout << commandLineHelp();
            return 0;
        case CommandLineAction::PrintVersion: {
            const std::string version = norvane::ReadFileVersion(norvane::currentExecutablePath());
            std::cout << "NorvaneClient" << (version.empty() ? "" : " " + version) << '\n';
            return 0;
        }
        case CommandLineAction::Run:
            break;
    }

    // A script on a machine without a display still gets its scan.
    if (parseCommandLine(argumentsOf(argc, argv)).start == 1 && noDisplay()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }

    ClientApplication application(argc, argv);
    LanguageDispatcher languages;
    // Servers on the local network are looked for where someone looks at the window; an
    // unattended run scans the server its settings name.
    const bool unattended = QGuiApplication::platformName() == "offscreen" ||
                            QGuiApplication::platformName() == "minimal";
    std::unique_ptr<FoundServers> foundServers;
    ClientMainWindow frm_Main(languages);
    if (!unattended) {
        foundServers = std::make_unique<FoundServers>();
        frm_Main.showFoundServers(foundServers.get());
    }
    // Qt has taken its own options (-platform, -style ...) out of the arguments by now.
    frm_Main.setCommandLineRequest(parseCommandLine(argumentsOf(argc, argv)));
    frm_Main.setUnattended(unattended);
    if (unattended || !restoreWindowGeometry(frm_Main)) {
        placeAtScreenTopLeft(frm_Main);
    }
    frm_Main.show();
    const int status = application.exec();
    return status != 0 ? status : frm_Main.exitStatus();
}
