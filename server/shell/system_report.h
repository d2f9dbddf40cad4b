#pragma once

#include <string>

#include "server/connection/connection_entry.h"

namespace norvane::server {

// Expands every %NAME% whose variable is set; names that are not set stay as written.
std::string expandEnvironmentStrings(const std::string& text);

// The system report of the server's start: computer, user, directories, a few environment
// variables and the operating system, one entry each, through `WriteLog`. Windows' OS and
// ComSpec, where they are not set, report the system's name (/etc/os-release) and the user's
// command interpreter.
void WriteSystemReport(const LogWriter& WriteLog);

}  // namespace norvane::server
