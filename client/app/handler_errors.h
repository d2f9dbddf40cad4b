#pragma once

#include <QMessageBox>
#include <QString>
#include <QWidget>
#include <utility>

#include "client/app/main_window.h"
#include "common/caught_fault.h"

namespace norvane::client {

// An error as every handler shows it: in a message box over the window.
inline void showError(QWidget* window, const QString& text) {
    QMessageBox::critical(window, kApplicationTitle, text);
}

// Runs what a window does for an event or a signal so that an error it meets is shown to the
// user in a message box, and the program goes on. No error may leave a handler into Qt's frames,
// which run every handler: Debian's armhf Qt libraries carry no unwind tables, so an exception
// thrown through them ends the program there, whatever catches it further out (the test programs
// behave so on every architecture, tests/qttest/qt_frames_unwind_as_on_arm.cpp).
template <typename Handler>
void showingErrors(QWidget* window, Handler&& handler) noexcept {
    try {
        std::forward<Handler>(handler)();
    } catch (...) {
        showError(window, QString::fromLocal8Bit(caughtFaultText().c_str()));
    }
}

}  // namespace norvane::client
