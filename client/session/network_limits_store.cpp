#include "client/session/network_limits_store.h"

#include <QSettings>
#include <QVariant>
#include <algorithm>
#include <cmath>

namespace norvane::client {

namespace {

// Longer than any wait a person would accept, and far from the overflow of a millisecond count.
constexpr double kLongestSeconds = 24 * 60 * 60;

std::chrono::milliseconds storedSeconds(const QSettings& store, const char* key,
                                        std::chrono::milliseconds fallback) {
    bool isNumber = false;
    const double seconds = store.value(key).toString().trimmed().toDouble(&isNumber);
    // The conversion accepts "inf" and "nan" as numbers, so these need their own test.
    if (!isNumber || !std::isfinite(seconds) || seconds <= 0) {
        return fallback;
    }
    const double bounded = std::min(seconds, kLongestSeconds);
    // Capping before the multiplication keeps the rounding in range: 1.5 gives 1500 ms, 90000 is
    // cut to 86400000 ms. A tiny value such as 0.0001 would round to 0 and is raised to 1 ms.
    return std::chrono::milliseconds(std::max<long long>(1, std::llround(bounded * 1000)));
}

}  // namespace

NetworkLimits LoadNetworkLimits() {
    const QSettings store(QSettings::NativeFormat, QSettings::UserScope, "Keldor Works", "Norvane");
    NetworkLimits limits;
    limits.connect = storedSeconds(store, "ConnectTimeout", limits.connect);
    limits.reply = storedSeconds(store, "ReplyTimeout", limits.reply);
    limits.scan = storedSeconds(store, "ScanTimeout", limits.scan);
    limits.stall = storedSeconds(store, "StallTimeout", limits.stall);
    return limits;
}

}  // namespace norvane::client
