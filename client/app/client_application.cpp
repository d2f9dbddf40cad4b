#include "client/app/client_application.h"

#include <QIcon>

namespace norvane::client {

ClientApplication::ClientApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // The settings store lives under these names.
    setOrganizationName("Keldor Works");
    setApplicationName("Norvane");
    setWindowIcon(QIcon(":/norvane/norvane-client.png"));
}

}  // namespace norvane::client
