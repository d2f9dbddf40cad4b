#pragma once

#include <filesystem>
#include <string>

namespace norvane {

// The version string embedded into an executable at build time (its ".norvane_version" section),
// at most 254 characters; empty when the file carries none or cannot be read.
std::string ReadFileVersion(const std::filesystem::path& path);

// The running program's own file.
std::filesystem::path currentExecutablePath();

}  // namespace norvane
