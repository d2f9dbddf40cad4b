/*
 * Reads a secret's first line from a file after checking who else could read or change that file.
 * The file is opened once, and the checks and the reading both use that descriptor, so they
 * concern the same file even if the path is replaced in between. Each refusal is a
 * DestinationError.
 */
#include "server/delivery/secret_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "server/delivery/destination.h"

namespace norvane::server::delivery {

namespace {

// A token or password, with room to spare; a larger file is no secret file.
constexpr std::size_t kLongestSecretFile = 4096;

[[noreturn]] void refuse(const std::filesystem::path& path, const std::string& why) {
    throw DestinationError("The secret file " + path.string() + " " + why);
}

}  // namespace

std::string readSecretFile(const std::filesystem::path& path) {
    if (path.empty()) {
        throw DestinationError("No secret file is named");
    }
    // O_NOFOLLOW makes open fail if the last part of the path is a symbolic link. O_NONBLOCK keeps
    // a FIFO without a writer from blocking the start; the regular-file check then refuses it.
    // O_CLOEXEC keeps the descriptor out of programs the server runs.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        refuse(path, std::string("cannot be read: ") + std::strerror(errno));
    }
    std::string content;
    try {
        struct stat status {};
        if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
            refuse(path, "is no regular file");
        }
        if (status.st_uid != 0 && status.st_uid != ::geteuid()) {
            refuse(path, "must belong to root or to the service's user");
        }
        if ((status.st_mode & S_IRWXO) != 0) {
            refuse(path, "can be read by others: allow only root and the service (chmod o= " +
                             path.string() + ")");
        }
        // Mode 0640 passes if the group is the service's own; 0660 is refused for any group.
        if ((status.st_mode & S_IWGRP) != 0 ||
            ((status.st_mode & S_IRGRP) != 0 && status.st_gid != ::getegid())) {
            refuse(path, "can be read or written by a group other than the service's");
        }
        if (static_cast<std::size_t>(status.st_size) > kLongestSecretFile) {
            refuse(path, "is too large for a secret");
        }
        char buffer[kLongestSecretFile + 1];
        std::size_t size = 0;
        while (size <= kLongestSecretFile) {
            // read may return less than asked for, hence the loop. At least one byte is always
            // asked for, so 0 means the end of the file.
            const ssize_t got = ::read(fd, buffer + size, sizeof buffer - size);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                refuse(path, std::string("cannot be read: ") + std::strerror(errno));
            }
            if (got == 0) {
                break;
            }
            size += static_cast<std::size_t>(got);
        }
        content.assign(buffer, size);
        ::explicit_bzero(buffer, sizeof buffer);
    } catch (...) {
        ::close(fd);
        // The descriptor is a plain int, so it is closed by hand here before the refusal goes on
        // to the caller.
        throw;
    }
    ::close(fd);
    // "abc\r\n" gives "abc"; a file that begins with a line end gives an empty secret and is
    // refused below.
    const std::size_t end = content.find_first_of("\r\n");
    content.resize(end == std::string::npos ? content.size() : end);
    if (content.empty()) {
        refuse(path, "is empty");
    }
    return content;
}

}  // namespace norvane::server::delivery
