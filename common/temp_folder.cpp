/*
 * Picks the folder for temporary files from the environment on each call, without checking that it
 * exists.
 */
#include "common/temp_folder.h"

#include <cstdlib>

namespace norvane {

std::filesystem::path temporaryFolder() {
    for (const char* name : {"TEMP", "TMPDIR"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            return value;
        }
    }
    return "/tmp";
}

}  // namespace norvane
