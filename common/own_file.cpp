#include "common/own_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace norvane {

// Files past 2 GiB (a large page, someone else's log) are opened, measured and sent whole only
// with 64-bit offsets: a 32-bit system gets them with _FILE_OFFSET_BITS=64 (CMakeLists.txt).
static_assert(sizeof(off_t) == 8, "file offsets must be 64-bit");

std::optional<OwnFile> OwnFile::open(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat info {};
    // The checks ask the descriptor and not the path, so swapping the name after the open cannot
    // change which file passed them.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
        info.st_nlink != 1) {
        ::close(fd);
        return std::nullopt;
    }
    return OwnFile(fd, static_cast<std::uint64_t>(info.st_size));
}

// The source is left with -1, which its destructor skips, so the descriptor is closed once.
OwnFile::OwnFile(OwnFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

OwnFile& OwnFile::operator=(OwnFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
        size_ = other.size_;
    }
    return *this;
}

OwnFile::~OwnFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

}  // namespace norvane
