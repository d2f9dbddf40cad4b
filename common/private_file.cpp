/*
 * Replaces the name at a path with a new file, handed out as a raw descriptor or as a stream built
 * on it.
 */
#include "common/private_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace norvane {

int createPrivateFileDescriptor(const std::filesystem::path& path) {
    // Nothing to remove is fine; any other failure throws before a file is created.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        throw std::system_error(errno, std::generic_category(), "Cannot replace " + path.string());
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), "Cannot create " + path.string());
    }
    return fd;
}

UniqueFile createPrivateFile(const std::filesystem::path& path) {
    const int fd = createPrivateFileDescriptor(path);
    std::FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) {
        // close() may overwrite errno, so the cause is saved first.
        const int error = errno;
        ::close(fd);
        throw std::system_error(error, std::generic_category(), "Cannot open " + path.string());
    }
    return UniqueFile(file);
}

}  // namespace norvane
