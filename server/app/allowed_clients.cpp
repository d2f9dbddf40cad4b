/*
 * Builds the list of clients to serve from one text, taken from the command line or the user's
 * settings, and refuses to return a list when that text does not parse.
 */
#include "server/app/allowed_clients.h"

#include <QSettings>
#include <QStringList>
#include <stdexcept>

namespace norvane::server {

AddressAllowList loadAllowedClients(const std::optional<std::string>& fromCommandLine) {
    std::string text;
    if (fromCommandLine) {
        text = *fromCommandLine;
    } else {
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "Keldor Works",
                           "NorvaneSRV");
        // The settings format reads "a, b" as a list of two values.
        text = settings.value("AllowedClients").toStringList().join(",").toStdString();
    }
    std::string error;
    auto allowed = AddressAllowList::parse(text, error);
    if (!allowed) {
        throw std::runtime_error("AllowedClients: " + error);
    }
    // An empty list given on the command line also ends here; it does not fall back to the
    // settings.
    if (allowed->empty()) {
        return AddressAllowList::localNetworks();
    }
    return std::move(*allowed);
}

}  // namespace norvane::server
