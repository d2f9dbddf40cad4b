/*
 * Keeps the server entries under numbered keys and two recent choices as integers. No count is
 * stored: the first missing number ends the list, so adding looks for that number and deleting has
 * to close the gap it makes.
 */
#include "client/session/server_list_store.h"

#include <QSettings>

namespace norvane::client {

namespace {

constexpr const char* kOrganization = "Keldor Works";
constexpr const char* kApplication = "Norvane";

QString serverKey(int n) {
    return "Server" + QString::number(n);
}

// Nothing is returned both for an absent key and for a value that is no integer, so a stored 0
// stays distinct from either.
std::optional<int> integerValue(const QSettings& settings, const QString& key) {
    if (!settings.contains(key)) {
        return std::nullopt;
    }
    bool ok = false;
    const int value = settings.value(key).toInt(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

}  // namespace

QStringList ServerListStore::servers() const {
    const QSettings settings(kOrganization, kApplication);
    QStringList entries;
    // With "Server1", "Server2" and "Server4" stored, this returns two entries; "Server4" is not
    // reached.
    for (int n = 1; settings.contains(serverKey(n)); ++n) {
        entries << settings.value(serverKey(n)).toString();
    }
    return entries;
}

void ServerListStore::addServer(const QString& entry) {
    QSettings settings(kOrganization, kApplication);
    int n = 1;
    while (settings.contains(serverKey(n))) {
        ++n;
    }
    settings.setValue(serverKey(n), entry);
}

void ServerListStore::deleteServer(const QString& entry) {
    const QStringList before = servers();
    QSettings settings(kOrganization, kApplication);
    // The old keys go first, because the shorter list would not overwrite the last of them.
    // Deleting B from A, B, C writes A and C as 1 and 2; a "Server3" left behind would list C
    // twice.
    for (int n = 1; n <= before.size(); ++n) {
        settings.remove(serverKey(n));
    }
    int n = 0;
    for (const QString& server : before) {
        // The counter moves on only for entries that are kept, which keeps the new numbers free of
        // gaps.
        if (server != entry) {
            settings.setValue(serverKey(++n), server);
        }
    }
}

std::optional<int> ServerListStore::recentServer() const {
    return integerValue(QSettings(kOrganization, kApplication), "RecentServer");
}

void ServerListStore::setRecentServer(int index) {
    QSettings(kOrganization, kApplication).setValue("RecentServer", index);
}

std::optional<int> ServerListStore::lastScanner() const {
    return integerValue(QSettings(kOrganization, kApplication), "LastScanner");
}

void ServerListStore::setLastScanner(int index) {
    QSettings(kOrganization, kApplication).setValue("LastScanner", index);
}

}  // namespace norvane::client
