#pragma once

#include <QLabel>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <optional>

#include "server/shell/scan_server.h"

namespace norvane::server {

// The server's only window: its name and version, and what it serves (ports, scanners, the
// clients served, the web page's address), nothing to operate. It starts the listener at its
// first activation, lives in the system tray while minimised, and stops the listener when it
// closes, after asking while a client is being served.
class ServerMainWindow : public QWidget {
    Q_OBJECT

  public:
    // `logSwitch`, when given, replaces the user settings' "Log".
    ServerMainWindow(ScanServer& server, std::uint16_t port,
                     std::optional<std::int32_t> logSwitch = std::nullopt);

  protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

    // What the window shows of the service: the text of its service panel, as it stands now.
    QString serviceText() const;

  private:
    void showVersion();
    void showService();
    // Asks before a close would cut the connection of a client in service; false keeps the
    // server running.
    bool mayStop();
    // The first activation starts the server; when it cannot listen, the program ends with 1.
    void startServing();
    void hideToTray();
    void restoreFromTray();

    ScanServer& server_;
    std::uint16_t port_;
    std::optional<std::int32_t> logSwitch_;
    bool activated_ = false;
    QLabel* productLabel_;
    QLabel* versionCaption_;
    QLabel* versionLabel_;
    QLabel* serviceLabel_;
    QTimer* serviceTicker_;
    QSystemTrayIcon trayIcon_;
};

}  // namespace norvane::server
