#pragma once

#include <string>
#include <string_view>

#include "server/scanning/served_device.h"

namespace norvane::server::escl {

// `text` with the characters that mean something in HTML (& < > " ') written as references, so
// that a device name from the scanner's driver is shown as text, never read as markup.
std::string htmlEscaped(std::string_view text);

// The page the scanner's admin URL (TXT "adminurl", capabilities' AdminURI) opens: a small status
// page about the scanner, what it offers, whether it is in use, and its eSCL address, with a link
// to the scan page (`scanPageUrl`). Self-contained (no script, no outside resource) so that it
// shows in any browser, also without a network.
std::string statusPage(const scanning::ServedDevice& device, bool inUse, const std::string& esclUrl,
                       const std::string& iconUrl, const std::string& scanPageUrl);

}  // namespace norvane::server::escl
