#pragma once

#include <functional>
#include <string>

#include "server/shell/scan_server.h"

namespace norvane::server {

// The SANE scanner layer and the real services of a connection.
ServerParts makeProductionParts(std::function<void(const std::string&)> reportError);

}  // namespace norvane::server
