/*
 * Measures disk use and free space through calls that report failure as a value rather than
 * throwing, and derives the default limits from the free space.
 */
#include "server/web/web_storage.h"

#include <sys/statvfs.h>

#include <system_error>

namespace norvane::server::web {

WebStorageLimits defaultWebStorageLimits(const std::filesystem::path& folder) {
    std::error_code ignored;
    // Made first, since statvfs fails on a missing path and both limits would be 0.
    std::filesystem::create_directories(folder, ignored);
    WebStorageLimits limits;
    // With 80 GB free, 20 GB in all and 5 GB per address.
    limits.total = freeBytes(folder) / 4;
    limits.perAddress = limits.total / 4;
    return limits;
}

std::uint64_t folderBytes(const std::filesystem::path& folder) {
    std::uint64_t bytes = 0;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator entry(folder, error), end;
         !error && entry != end; entry.increment(error)) {
        // Separate from the loop's error, so a file that vanishes meanwhile counts 0 without
        // ending the walk.
        std::error_code gone;
        if (entry->is_regular_file(gone)) {
            const auto size = entry->file_size(gone);
            bytes += gone ? 0 : size;
        }
    }
    return bytes;
}

std::uint64_t freeBytes(const std::filesystem::path& folder) {
    struct statvfs disk {};
    if (::statvfs(folder.c_str(), &disk) != 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;
}

}  // namespace norvane::server::web
