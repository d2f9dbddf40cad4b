#pragma once

#include <QLabel>
#include <QSystemTrayIcon>
#include <QWidget>
#include <optional>

#include "server/shell/scan_server.h"

namespace norvane::server {

// The server's only window: its name and version, nothing to operate. It starts the listener at
// its first activation, lives in the system tray while minimised, and stops the listener (cutting
// a connection in service) when it closes.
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

  private:
    void showVersion();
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
    QSystemTrayIcon trayIcon_;
};

}  // namespace norvane::server
