#include "common/file_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

#include "common/wire_error.h"

namespace norvane {

namespace {

// As much as an unprivileged process may give a pipe by default (fs.pipe-max-size): few splice
// calls per file, and little memory, since a pipe holds references to the socket's buffers.
constexpr int kWantedCapacity = 1 << 20;

[[noreturn]] void failWrite() {
    throw LocalFileWriteError(std::error_code(errno, std::generic_category()));
}

// The pipe gave fewer bytes than it was known to hold.
[[noreturn]] void failShortPipe() {
    throw LocalFileWriteError(std::make_error_code(std::errc::io_error));
}

}  // namespace

void writeToFile(int file, std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(file, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            failWrite();
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
}

std::unique_ptr<FilePipe> FilePipe::open() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return nullptr;
    }
    // A pipe keeps its default size when it cannot have the one wanted.
    ::fcntl(ends[1], F_SETPIPE_SZ, kWantedCapacity);
    const int capacity = ::fcntl(ends[1], F_GETPIPE_SZ);
    if (capacity <= 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return nullptr;
    }
    return std::unique_ptr<FilePipe>(
        new FilePipe(ends[0], ends[1], static_cast<std::size_t>(capacity)));
}

FilePipe::~FilePipe() {
    ::close(outlet_);
    ::close(inlet_);
}

void FilePipe::emptyInto(int file, std::size_t count) {
    while (count > 0) {
        const ssize_t moved = ::splice(outlet_, nullptr, file, nullptr, count, SPLICE_F_MOVE);
        if (moved > 0) {
            count -= static_cast<std::size_t>(moved);
            continue;
        }
        if (moved == 0) {
            failShortPipe();
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EINVAL) {
            failWrite();
        }
        // The file's system takes no spliced bytes: they go through a buffer here.
        break;
    }
    std::array<std::byte, 65536> buffer;
    while (count > 0) {
        const ssize_t taken = ::read(outlet_, buffer.data(), std::min(buffer.size(), count));
        if (taken < 0 && errno == EINTR) {
            continue;
        }
        if (taken < 0) {
            failWrite();
        }
        if (taken == 0) {
            failShortPipe();
        }
        writeToFile(file, std::span(buffer.data(), static_cast<std::size_t>(taken)));
        count -= static_cast<std::size_t>(taken);
    }
}

}  // namespace norvane
