#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "server/scanning/scan_settings.h"

namespace norvane::server::escl {

// Reads what a client asks for in the body of POST ScanJobs, a ScanSettings document. Elements
// are matched by their local name, whatever prefix the client bound the namespaces to; what a
// client leaves out keeps ScanSettings' default. Nothing, with the reason in `error`, when it is
// no well-formed XML, is no ScanSettings document, or holds a value out of its bounds (numbers
// must be whole, not negative and below a million; regions must be in 1/300 inch).
std::optional<scanning::ScanSettings> parseScanSettings(std::string_view body, std::string& error);

}  // namespace norvane::server::escl
