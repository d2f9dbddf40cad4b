#include "client/app/window_geometry_store.h"

#include <QSettings>

namespace norvane::client {

namespace {
constexpr const char* kOrganization = "Keldor Works";
constexpr const char* kApplication = "Norvane";
constexpr const char* kGeometryKey = "WindowGeometry";
}  // namespace

void saveWindowGeometry(const QWidget& window) {
    QSettings(kOrganization, kApplication).setValue(kGeometryKey, window.saveGeometry());
}

bool restoreWindowGeometry(QWidget& window) {
    const QVariant stored = QSettings(kOrganization, kApplication).value(kGeometryKey);
    // Qt checks the value's form and moves a window whose screen has gone onto one that exists.
    return stored.canConvert<QByteArray>() && window.restoreGeometry(stored.toByteArray());
}

}  // namespace norvane::client
