/*
 * Reads a numeric switch from the user's settings and narrows it to 32 bits, first creating an
 * empty settings file if there is none.
 */
#include "server/app/log_switch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace norvane::server {

std::int32_t loadLogSwitch() {
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "Keldor Works", "NorvaneSRV");
    const QString path = settings.fileName();
    if (!QFileInfo::exists(path)) {
        QFileInfo(path).dir().mkpath(".");
        QFile(path).open(QIODevice::WriteOnly);
    }
    const QVariant value = settings.value("Log");
    if (!value.isValid()) {
        return 0;
    }
    bool isNumber = false;
    // Base 0 goes by the prefix: "0x10" reads as 16 and "010" as 8.
    const qlonglong number = value.toString().trimmed().toLongLong(&isNumber, 0);
    // Accepts signed and unsigned 32-bit values alike, from -2147483648 to 4294967295.
    if (!isNumber || number < INT32_MIN || number > UINT32_MAX) {
        throw LogSwitchError("Invalid data type for 'Log'");
    }
    // A 32-bit value, as the switch always was: 4294967295 reads as -1, still "on".
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(number));
}

}  // namespace norvane::server
