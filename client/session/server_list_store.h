#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace norvane::client {

// The user's scan servers and the recent choices in the settings store: "Server1", "Server2", ...
// without gaps, "RecentServer" and "LastScanner". Each call opens the store and leaves it at once.
class ServerListStore {
  public:
    // The entries from "Server1" up to the first missing number.
    QStringList servers() const;
    // Stores `entry` as typed under the lowest free number.
    void addServer(const QString& entry);
    // Removes every entry equal to `entry` (letter case counts) and numbers the rest again from 1,
    // in their order.
    void deleteServer(const QString& entry);

    std::optional<int> recentServer() const;
    void setRecentServer(int index);
    std::optional<int> lastScanner() const;
    void setLastScanner(int index);
};

}  // namespace norvane::client
