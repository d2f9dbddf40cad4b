/*
 * Sets up the names and the icon that the whole program shares, and wraps event delivery so that a
 * std::exception escaping a handler ends in a message box instead of ending the program.
 */
#include "client/app/client_application.h"

#include <QIcon>
#include <QMessageBox>
#include <exception>

#include "client/app/main_window.h"

namespace norvane::client {

ClientApplication::ClientApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // The settings store lives under these names.
    setOrganizationName("Keldor Works");
    setApplicationName("Norvane");
    setWindowIcon(QIcon(":/norvane/norvane-client.png"));
}

bool ClientApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        QMessageBox::critical(activeWindow(), kApplicationTitle,
                              QString::fromLocal8Bit(error.what()));
    }
    // Reports the event as not handled; the event loop then goes on to the next one.
    return false;
}

}  // namespace norvane::client
