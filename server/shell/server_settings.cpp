/*
 * Parses the settings file once and derives the scanner book and the delivery settings from that
 * one parsed copy.
 */
#include "server/shell/server_settings.h"

namespace norvane::server {

ServerSettings readServerSettings(const std::string& path) {
    ServerSettings read{settings::readSettingsFile(path), nullptr, nullptr};
    read.scanners = std::make_shared<const settings::ScannerBook>(read.file);
    read.delivery = std::make_shared<const DeliverySettings>(readDeliverySettings(read.file));
    return read;
}

}  // namespace norvane::server
