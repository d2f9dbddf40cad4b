// The servers found on the local network in the main window's server list: after the stored
// entries, marked as found, never stored, gone when their announcement goes.
#include <algorithm>
#include <iostream>

#include "client/app/main_window.h"

namespace norvane::client {

namespace {

// The item data of a found server's entry in cmb_Server; stored entries have none.
constexpr int kFoundKeyRole = Qt::UserRole;
constexpr int kFoundEntryRole = Qt::UserRole + 1;

}  // namespace

void ClientMainWindow::showFoundServers(FoundServers* found) {
    connect(found, &FoundServers::serverFound, this, &ClientMainWindow::addFoundServer);
    connect(found, &FoundServers::serverGone, this, &ClientMainWindow::removeFoundServer);
    connect(found, &FoundServers::discoveryNote, this, [this](const QString& text) {
        std::cerr << "NorvaneClient: " << text.toStdString() << std::endl;
        log_.WriteLog(text.toStdString());
    });
}

QString ClientMainWindow::selectedServerEntry() const {
    const QVariant found = cmb_Server->currentData(kFoundEntryRole);
    return found.isValid() ? found.toString() : cmb_Server->currentText();
}

bool ClientMainWindow::foundServerSelected() const {
    return cmb_Server->currentData(kFoundKeyRole).isValid();
}

void ClientMainWindow::showFoundServerItem(int index, const FoundServer& server) {
    cmb_Server->setItemText(index, tr("%1 (found: %2)").arg(server.name, server.entry));
    cmb_Server->setItemData(index, server.key, kFoundKeyRole);
    cmb_Server->setItemData(index, server.entry, kFoundEntryRole);
    cmb_Server->setItemData(
        index, tr("Found on the local network, not stored: add it with \"+\" to keep it"),
        Qt::ToolTipRole);
}

void ClientMainWindow::appendFoundServerItem(const FoundServer& server) {
    // A found server never takes the selection by itself: the user picks it.
    const int selected = cmb_Server->currentIndex();
    cmb_Server->addItem(QString());
    showFoundServerItem(cmb_Server->count() - 1, server);
    cmb_Server->setCurrentIndex(selected);
}

void ClientMainWindow::addFoundServer(const FoundServer& server) {
    const auto known =
        std::find_if(foundServers_.begin(), foundServers_.end(),
                     [&](const FoundServer& other) { return other.key == server.key; });
    if (known == foundServers_.end()) {
        foundServers_.append(server);
        appendFoundServerItem(server);
        return;
    }
    // Its address or port changed.
    *known = server;
    const int index = cmb_Server->findData(server.key, kFoundKeyRole);
    if (index >= 0) {
        showFoundServerItem(index, server);
    }
}

void ClientMainWindow::removeFoundServer(const QString& key) {
    foundServers_.removeIf([&](const FoundServer& server) { return server.key == key; });
    const int index = cmb_Server->findData(key, kFoundKeyRole);
    if (index < 0) {
        return;
    }
    const bool selected = index == cmb_Server->currentIndex();
    cmb_Server->removeItem(index);
    // Another entry is not chosen in its place: the scanner list shown is the one of the server
    // that went.
    if (selected) {
        cmb_Server->setCurrentIndex(-1);
    }
}

void ClientMainWindow::retranslateFoundServers() {
    for (const FoundServer& server : foundServers_) {
        const int index = cmb_Server->findData(server.key, kFoundKeyRole);
        if (index >= 0) {
            showFoundServerItem(index, server);
        }
    }
}

}  // namespace norvane::client
