/*
 * Picks one path from the environment and makes sure a folder stands there; an empty path reports
 * failure.
 */
#include "common/state_folder.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace norvane {

namespace {

std::filesystem::path chosenFolder() {
    if (const char* systemd = std::getenv("STATE_DIRECTORY"); systemd && *systemd) {
        const std::string list = systemd;
        // "/a:/b" gives "/a"; without a colon the whole value is taken.
        return list.substr(0, list.find(':'));
    }
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/') {
        return std::filesystem::path(state) / "norvane";
    }
    if (const char* home = std::getenv("HOME"); home && *home == '/') {
        return std::filesystem::path(home) / ".local" / "state" / "norvane";
    }
    return {};
}

}  // namespace

std::filesystem::path stateFolder() {
    std::filesystem::path folder = chosenFolder();
    if (folder.empty()) {
        return {};
    }
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        std::filesystem::create_directories(folder.parent_path(), error);
        // Parents get the default mode, only the last folder 0700. The second check accepts a
        // folder that another process made in the meantime.
        if (::mkdir(folder.c_str(), 0700) != 0 && !std::filesystem::is_directory(folder, error)) {
            return {};
        }
    }
    return folder;
}

}  // namespace norvane
