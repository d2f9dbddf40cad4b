#include "server/app/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QTimer>
#include <cstdlib>

#include "common/file_version.h"
#include "server/app/startup.h"
#include "server/scanjob/job_file.h"

namespace norvane::server {

namespace {

QString programVersion() {
    return QString::fromStdString(ReadFileVersion(currentExecutablePath()));
}

}  // namespace

Tfrm_Main::Tfrm_Main(ScanServer& server, std::uint16_t port)
    : server_(server),
      port_(port),
      Label1(new QLabel("Norvane Server (Standard and Pro)", this)),
      Label2(new QLabel("v.", this)),
      Label3(new QLabel(this)),
      TrayIcon1(QApplication::windowIcon(), this) {
    setObjectName("frm_Main");
    setWindowTitle("Norvane Server");
    setFixedSize(319, 151);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    Label1->setObjectName("Label1");
    Label2->setObjectName("Label2");
    Label3->setObjectName("Label3");
    Label1->move(64, 56);
    Label2->move(120, 80);
    Label3->move(144, 80);

    TrayIcon1.setObjectName("TrayIcon1");
    TrayIcon1.setToolTip("Norvane Server");
    connect(&TrayIcon1, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
                    TrayIcon1Click();
                }
            });
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        TrayIcon1.show();
    }
    // Minimise once the window has been shown, as a queued request. A window manager may decline
    // to give the new window the focus; the server must listen all the same, so the first
    // activation runs here at the latest.
    QTimer::singleShot(0, this, [this] {
        if (!activated_) {
            FormActivate();
        }
        setWindowState(windowState() | Qt::WindowMinimized);
        ApplicationEvents1Minimize();
    });
}

void Tfrm_Main::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FormShow();
    activateWindow();
}

bool Tfrm_Main::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate && !activated_) {
        FormActivate();
    }
    return QWidget::event(event);
}

void Tfrm_Main::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized) &&
        isVisible()) {
        ApplicationEvents1Minimize();
    }
}

void Tfrm_Main::closeEvent(QCloseEvent* event) {
    if (!server_.stopListening()) {
        // The connection's worker is stuck in a device driver: the server cannot be destroyed
        // under it, so the program ends here.
        removeJobFilesAtStop();
        std::_Exit(0);
    }
    TrayIcon1.hide();
    event->accept();
    QApplication::quit();
}

void Tfrm_Main::FormShow() {
    Label3->setText(" " + programVersion());
    Label3->adjustSize();
}

void Tfrm_Main::FormActivate() {
    activated_ = true;
    const std::string failure = activateServer(server_, port_, programVersion().toStdString());
    if (!failure.empty()) {
        QMessageBox::critical(this, "Norvane Server", QString::fromStdString(failure));
    }
}

void Tfrm_Main::ApplicationEvents1Minimize() {
    // Without a system tray the window stays minimised on the task bar, where it can be restored.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        return;
    }
    hide();
    TrayIcon1.show();
}

void Tfrm_Main::TrayIcon1Click() {
    setWindowState(windowState() & ~Qt::WindowMinimized);
    showNormal();
    TrayIcon1.hide();
    raise();
    activateWindow();
}

}  // namespace norvane::server
