#pragma once

#include <string>
#include <vector>

#include "server/scanner/scanner_access.h"
#include "server/scanner/scanner_claim.h"
#include "server/settings/scanner_settings.h"

namespace norvane::server {

// The administrator's [scanner] settings held to the devices the server has at start: a section
// that names none of them (a typing mistake, or a scanner switched off), and each `sane.` setting
// that a device it names does not take. Waits for the first device list, and opens each device
// that has `sane.` settings once, holding the scanner claim as a device probe. Each text names the
// file and line; empty when everything fits.
std::vector<std::string> scannerSettingsProblems(ScannerAccess& scanner, ScannerClaim& claim,
                                                 const settings::ScannerBook& book);

}  // namespace norvane::server
