#pragma once

#include <string>
#include <vector>

#include "server/scanner/scanner_access.h"
#include "server/scanner/scanner_claim.h"
#include "server/settings/scanner_settings.h"

namespace norvane::server {

// The administrator's [scanner] settings held to the devices the server has at start. Each text
// names the file and line.
struct SettingsCheck {
    // The `sane.` settings that a device they name does not take: the server does not start.
    std::vector<std::string> problems;
    // Sections that name none of the devices (a typing mistake, or a scanner switched off or not
    // plugged in yet): told, but no reason not to serve, since a scanner that comes later is held
    // to its section when it is opened; a server that stopped would be restarted into the same
    // refusal over and over while the scanner is off.
    std::vector<std::string> notes;
};

// Waits for the first device list, and opens each device that has `sane.` settings once, holding
// the scanner claim as a device probe.
SettingsCheck checkScannerSettings(ScannerAccess& scanner, ScannerClaim& claim,
                                   const settings::ScannerBook& book);

}  // namespace norvane::server
