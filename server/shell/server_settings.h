#pragma once

#include <memory>
#include <string>
#include <vector>

#include "server/settings/scanner_settings.h"
#include "server/settings/settings_file.h"
#include "server/settings/settings_keys.h"
#include "server/shell/delivery_settings.h"

namespace norvane::server {

// The server's settings file as the programs take it: the server options before the first
// section, for the program to apply as it applies its command line, the [scanner] sections, and
// the destinations and buttons.
struct ServerSettings {
    settings::SettingsFile file;
    std::shared_ptr<const settings::ScannerBook> scanners;
    std::shared_ptr<const DeliverySettings> delivery;
};

// Reads and checks the file (settings::readSettingsFile, settings::ScannerBook,
// readDeliverySettings, which reads the destinations' secret files); throws
// settings::SettingsError naming the file and line.
ServerSettings readServerSettings(const std::string& path);

}  // namespace norvane::server
