#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "server/app/server_options.h"

namespace norvane::server {

// What a server program starts with once its command line is read.
struct ServerStart {
    ServerOptions options;
    // This program, run again in processes of its own: for each device enumeration, and as the
    // document stage's text recognition workers.
    std::optional<std::filesystem::path> listingHelper;
};

// The steps both server programs take first: serve a device enumeration when run as its helper,
// read the options (the settings file `defaultSettings` when present, then the command line), and
// answer --help and --version. Returns the exit code when the program has nothing more to do.
std::variant<ServerStart, int> startServerProgram(
    int argc, char* argv[], const std::string& programName,
    const std::optional<std::string>& defaultSettings);

}  // namespace norvane::server
