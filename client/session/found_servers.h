#pragma once

#include <QObject>
#include <QString>
#include <memory>

namespace norvane::discovery {
class ServiceBrowser;
}

namespace norvane::client {

// A scan server found on the local network: never stored, listed while its announcement lasts.
struct FoundServer {
    // One per announced service, however many interfaces and protocols it was seen on.
    QString key;
    // The name it is announced under (its host's, or "host #2" beside a namesake).
    QString name;
    // Where to reach it as a server entry: its IP literal with the port, so that no name lookup
    // of ".local" names is needed ("192.168.1.20:8900", "[fe80::1%eth0]:8900").
    QString entry;
    bool operator==(const FoundServer&) const = default;
};

// Looks for scan servers on the local network while it exists. What it finds and loses reaches
// the owner's thread through queued signals, in the order it happened.
class FoundServers : public QObject {
    Q_OBJECT
  public:
    explicit FoundServers(QObject* parent = nullptr);
    ~FoundServers() override;

  signals:
    // A server was found, or its address or port changed.
    void serverFound(const norvane::client::FoundServer& server);
    // A server withdrew its announcement, or the discovery daemon went away.
    void serverGone(const QString& key);
    // One line about discovery itself: no daemon, a lost daemon.
    void discoveryNote(const QString& text);

  private:
    std::unique_ptr<discovery::ServiceBrowser> browser_;
};

}  // namespace norvane::client

Q_DECLARE_METATYPE(norvane::client::FoundServer)
