#pragma once

#include <string>

#include "server/connection/connection_entry.h"

namespace norvane::server {

// Expands every %NAME% whose variable is set; names that are not set stay as written.
std::string expandEnvironmentStrings(const std::string& text);

// The system report of the server's start: computer, user, directories, a few environment
// variables and the operating system, one entry each, through `WriteLog`.
void WriteSystemReport(const LogWriter& WriteLog);

}  // namespace norvane::server
