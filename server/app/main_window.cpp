/*
 * Shows the server's window and tray icon and ties the server's running to them. The first
 * activation of the window, or else a call queued by the constructor, starts the serving, and
 * activated_ keeps that to one time. The window then withdraws to the tray, and a timer refreshes
 * the service panel while the window is in view. Closing asks first if a client is being served,
 * then stops the server and quits the application.
 */
#include "server/app/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QSysInfo>
#include <QTimer>

#include "common/caught_fault.h"
#include "common/file_version.h"
#include "server/app/startup.h"
#include "server/shell/server_stop.h"

namespace norvane::server {

namespace {

QString programVersion() {
    return QString::fromStdString(ReadFileVersion(currentExecutablePath()));
}

// The window's first size, and the room below the name and version for what it serves.
constexpr QSize kWindowSize{420, 260};
// The panel ends at x 404 and y 252, which leaves margins of 16 at the right and 8 at the bottom
// of the window.
constexpr QRect kServicePanel{16, 104, 388, 148};

// An empty machine name would leave the web address without a host, so "localhost" stands in,
// which works on this machine only.
QString hostName() {
    const QString name = QSysInfo::machineHostName();
    return name.isEmpty() ? QString("localhost") : name;
}

}  // namespace

// The labels and the timer have the window as parent, which deletes them. The tray icon copies the
// application's icon here, so that icon must be set before the window is made.
ServerMainWindow::ServerMainWindow(ScanServer& server, std::uint16_t port,
                                   std::optional<std::int32_t> logSwitch)
    : server_(server),
      port_(port),
      logSwitch_(logSwitch),
      productLabel_(new QLabel("Norvane Server (Standard and Pro)", this)),
      versionCaption_(new QLabel("v.", this)),
      versionLabel_(new QLabel(this)),
      serviceLabel_(new QLabel(this)),
      serviceTicker_(new QTimer(this)),
      trayIcon_(QApplication::windowIcon(), this) {
    setObjectName("frm_Main");
    setWindowTitle("Norvane Server");
    setFixedSize(kWindowSize);
    serviceLabel_->setObjectName("lbl_Service");
    serviceLabel_->setGeometry(kServicePanel);
    serviceLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    serviceLabel_->setWordWrap(true);
    serviceLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    serviceLabel_->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    serviceLabel_->setMargin(6);
    // Clients come and go: the panel follows once a second while it is seen.
    serviceTicker_->setInterval(1000);
    connect(serviceTicker_, &QTimer::timeout, this, &ServerMainWindow::showService);
    // The maximise button is left out to match the fixed size. Changing the flags hides a window
    // that is already shown, so this belongs before the first show.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    productLabel_->setObjectName("Label1");
    versionCaption_->setObjectName("Label2");
    versionLabel_->setObjectName("Label3");
    productLabel_->move(64, 56);
    versionCaption_->move(120, 80);
    versionLabel_->move(144, 80);

    trayIcon_.setObjectName("TrayIcon1");
    trayIcon_.setToolTip("Norvane Server");
    connect(&trayIcon_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Other ways of activating the icon, such as a right or middle click, leave the
                // window hidden.
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
                    restoreFromTray();
                }
            });
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        trayIcon_.show();
    }
    // Minimise once the window has been shown, as a queued request. A window manager may decline
    // to give the new window the focus; the server must listen all the same, so the first
    // activation runs here at the latest.
    QTimer::singleShot(0, this, [this] {
        if (!activated_) {
            startServing();
        }
        setWindowState(windowState() | Qt::WindowMinimized);
        hideToTray();
    });
}

// Runs on the return from the tray too: the panel is filled at once, not a second later, and the
// timer that hideToTray stopped starts again.
void ServerMainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    showVersion();
    showService();
    serviceTicker_->start();
    activateWindow();
}

// Builds all lines from one summary, so they describe the same moment. A port of 0 means not
// served: the client port then reads "Not listening", and the web line is left out. A scanner with
// title "Desk" and name "d1" appears as "Desk (d1)".
QString ServerMainWindow::serviceText() const {
    const ScanServer::ServiceSummary summary = server_.summary();
    QStringList lines;
    lines << (summary.port != 0 ? tr("Norvane clients: port %1").arg(summary.port)
                                : tr("Not listening"));
    if (summary.webPort != 0) {
        lines << tr("Web page and eSCL: http://%1:%2/").arg(hostName()).arg(summary.webPort);
    }
    QStringList scanners;
    for (const auto& [title, name] : summary.scanners) {
        scanners << QString::fromStdString(title) + " (" + QString::fromStdString(name) + ")";
    }
    lines << (scanners.isEmpty() ? tr("Scanners: none offered yet")
                                 : tr("Scanners: %1").arg(scanners.join(", ")));
    lines << tr("Clients served: %1").arg(summary.clientsServed);
    if (summary.serving) {
        lines << tr("A client is being served now");
    }
    return lines.join("\n");
}

void ServerMainWindow::showService() {
    serviceLabel_->setText(serviceText());
}

// An idle server may stop without a question. Otherwise only a clear Yes allows it, since Enter
// picks the default No and Escape counts as No too. The answer holds even if the client leaves
// while the box is open.
bool ServerMainWindow::mayStop() {
    if (!server_.summary().serving) {
        return true;
    }
    QMessageBox question(QMessageBox::Question, "Norvane Server",
                         tr("A client is being served. Stop the server and cut its connection?"),
                         QMessageBox::Yes | QMessageBox::No, this);
    question.setObjectName("StopServerQuestion");
    question.setDefaultButton(QMessageBox::No);
    return question.exec() == QMessageBox::Yes;
}

bool ServerMainWindow::event(QEvent* event) {
    // Later activations, such as the return from the tray, find activated_ set and get only Qt's
    // own handling.
    if (event->type() == QEvent::WindowActivate && !activated_) {
        startServing();
    }
    return QWidget::event(event);
}

void ServerMainWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The same event reports a restore, so the state must be tested, and a window already hidden
    // needs no second hiding.
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized) &&
        isVisible()) {
        hideToTray();
    }
}

// Ignoring the event keeps the window and the server as they are. Otherwise the timer stops first,
// so that no refresh falls into the stopping, and quit is called outright, so the end of the
// program does not hang on Qt's rule about the last window closed.
void ServerMainWindow::closeEvent(QCloseEvent* event) {
    if (!mayStop()) {
        event->ignore();
        return;
    }
    serviceTicker_->stop();
    stopServing(server_);
    trayIcon_.hide();
    event->accept();
    QApplication::quit();
}

void ServerMainWindow::showVersion() {
    versionLabel_->setText(" " + programVersion());
    versionLabel_->adjustSize();
}

void ServerMainWindow::startServing() {
    // Set before anything else because the message box below runs its own event loop: the window
    // may be activated again in there, and would start the server a second time.
    activated_ = true;
    std::string failure =
        activateServer(server_, port_, programVersion().toStdString(), logSwitch_);
    // A server that does not listen serves nobody: a failure to listen ends the program, where a
    // log that cannot be written only is told.
    const bool fatal = !server_.listening();
    if (fatal) {
        if (failure.empty()) {
            failure = "Cannot listen on port " + std::to_string(port_);
        }
        // Reported before the box opens, since the box waits until someone answers it.
        reportFault("start-up failed", failure);
    }
    if (!failure.empty()) {
        QMessageBox::critical(this, "Norvane Server", QString::fromStdString(failure));
    }
    if (fatal) {
        // This only asks the event loop to end with code 1. Control returns to the caller, so the
        // queued start-up step still minimises the window.
        QApplication::exit(1);
    }
}

void ServerMainWindow::hideToTray() {
    // Without a system tray the window stays minimised on the task bar, where it can be restored.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        return;
    }
    // Nobody sees the panel now, and showEvent starts the timer again. Where there is no tray, the
    // return above leaves it running.
    serviceTicker_->stop();
    hide();
    trayIcon_.show();
}

// Clears only the minimised flag before showing, and showNormal leads to showEvent, which
// refreshes the panel. The icon goes while the window is open, and hideToTray brings it back. The
// window is raised and activated last, because it may otherwise come up behind others.
void ServerMainWindow::restoreFromTray() {
    setWindowState(windowState() & ~Qt::WindowMinimized);
    showNormal();
    trayIcon_.hide();
    raise();
    activateWindow();
}

}  // namespace norvane::server
