#pragma once

#include <QString>

namespace norvane::client {

// Shows a short message in the desktop's notification area through the freedesktop.org
// notification service on the session bus. Without a session bus false is returned; where no
// such service runs, nothing is shown: a notification is a courtesy, never a condition.
bool notifyDesktop(const QString& title, const QString& text);

}  // namespace norvane::client
