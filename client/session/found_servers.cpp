#include "client/session/found_servers.h"

#include "client/core/server_address.h"
#include "common/discovery/norvane_service.h"
#include "common/discovery/service_browser.h"

namespace norvane::client {

FoundServers::FoundServers(QObject* parent) : QObject(parent) {
    qRegisterMetaType<FoundServer>();
    // The browser calls back on its own thread; each event is handed to this object's thread.
    discovery::ServiceBrowser::Listener listener{
        [this](const discovery::FoundService& service) {
            const FoundServer server{
                QString::fromStdString(service.fullName), QString::fromStdString(service.name),
                QString::fromStdString(serverEntry({service.address, service.port}))};
            QMetaObject::invokeMethod(
                this, [this, server] { emit serverFound(server); }, Qt::QueuedConnection);
        },
        [this](const discovery::FoundService& service) {
            const QString key = QString::fromStdString(service.fullName);
            QMetaObject::invokeMethod(
                this, [this, key] { emit serverGone(key); }, Qt::QueuedConnection);
        }};
    browser_ = std::make_unique<discovery::ServiceBrowser>(
        discovery::kNorvaneServiceType, std::move(listener), [this](const std::string& text) {
            const QString note = QString::fromStdString(text);
            QMetaObject::invokeMethod(
                this, [this, note] { emit discoveryNote(note); }, Qt::QueuedConnection);
        });
}

// The browser's thread ends before the object goes; events still queued for it are dropped.
FoundServers::~FoundServers() = default;

}  // namespace norvane::client
