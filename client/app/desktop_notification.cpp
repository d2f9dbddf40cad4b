#include "client/app/desktop_notification.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

namespace norvane::client {

namespace {
constexpr int kShownMilliseconds = 8000;
}  // namespace

bool notifyDesktop(const QString& title, const QString& text) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return false;
    }
    QDBusMessage notify = QDBusMessage::createMethodCall("org.freedesktop.Notifications",
                                                         "/org/freedesktop/Notifications",
                                                         "org.freedesktop.Notifications", "Notify");
    notify << QStringLiteral("Norvane") << 0U << QStringLiteral("norvane-client") << title << text
           << QStringList() << QVariantMap() << kShownMilliseconds;
    // Sent without waiting for an answer: a missing or slow notification service never holds up
    // the window.
    return bus.send(notify);
}

}  // namespace norvane::client
