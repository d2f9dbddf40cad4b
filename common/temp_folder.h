#pragma once

#include <filesystem>

namespace norvane {

// The folder for the activity logs and the server's temporary image files: TEMP when set and not
// empty, else TMPDIR when set and not empty, else /tmp.
std::filesystem::path temporaryFolder();

}  // namespace norvane
