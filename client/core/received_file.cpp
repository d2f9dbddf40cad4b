/*
 * Receives one file from the wire into a newly created file that stays on disk only if every step
 * succeeds. receiveFileTransfer() creates the file, reads the announced length, refuses one that
 * is negative, zero or beyond the free space, checks the first bytes against the type and streams
 * the rest. A refusal is thrown, and unwinding destroys the PageFile, which deletes what was
 * written; keep() ends that.
 */
#include "client/core/received_file.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>

#include "client/core/file_signature.h"
#include "client/core/page_files.h"
#include "common/wire_error.h"

namespace norvane::client {

namespace {

std::string failureText(std::string_view what, const std::string& name) {
    return std::string(what) + " " + name + ": " + std::strerror(errno);
}

std::string folderOf(const std::string& name) {
    const std::string folder = std::filesystem::path(name).parent_path().string();
    // A bare file name has no parent path; "." gives the free-space query a folder to ask about.
    return folder.empty() ? "." : folder;
}

// A page file being filled; removed unless the transfer completed.
class PageFile {
  public:
    explicit PageFile(std::string_view requested) {
        for (int n = 1;; ++n) {
            name_ = numberedFileName(requested, n);
            // O_EXCL makes the test for an existing file and the creation one step, so no file is
            // overwritten. With "a.jpg" and "a (2).jpg" present, the third round creates "a
            // (3).jpg"; any error but EEXIST ends the loop.
            fd_ = ::open(name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ >= 0) {
                return;
            }
            if (errno != EEXIST) {
                throw PageFileError(failureText("Cannot create", name_));
            }
        }
    }
    ~PageFile() {
        if (fd_ >= 0) {
            ::close(fd_);
            ::unlink(name_.c_str());
        }
    }
    PageFile(const PageFile&) = delete;
    PageFile& operator=(const PageFile&) = delete;

    const std::string& name() const { return name_; }

    void write(std::string_view bytes) {
        // A write may take fewer bytes than offered, so the loop goes on with the remainder; a
        // signal before the first byte only means trying again.
        while (!bytes.empty()) {
            const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                throw PageFileError(failureText("Cannot write", name_));
            }
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
    }

    // Receives `length` bytes from the wire into the file.
    void receive(WireChannel& wire, std::int64_t length,
                 const std::function<void(std::size_t)>& stored) {
        try {
            // Only a failure of the local file is translated; errors of the connection pass
            // through unchanged.
            wire.readRawFileInto(length, fd_, stored);
        } catch (const LocalFileWriteError& error) {
            throw PageFileError("Cannot write " + name_ + ": " + error.code().message());
        }
    }

    std::string keep() {
        const int fd = fd_;
        // Cleared first, so that the destructor neither closes the descriptor again nor deletes
        // the kept file.
        fd_ = -1;
        // Some file systems report a failed write only at close, so the file counts as complete
        // only after this.
        if (::close(fd) != 0) {
            ::unlink(name_.c_str());
            throw PageFileError(failureText("Cannot write", name_));
        }
        return name_;
    }

  private:
    std::string name_;
    int fd_ = -1;
};

}  // namespace

std::int64_t freeSpaceOf(const std::string& folder) {
    struct statvfs space {};
    if (::statvfs(folder.c_str(), &space) != 0) {
        // No room when the query fails, which makes the caller refuse any file.
        return 0;
    }
    // Multiplied as floating point, since the product may exceed 64 bits on a huge file system;
    // the result is capped at the largest int64.
    const auto blocks = static_cast<long double>(space.f_bavail) * space.f_frsize;
    return blocks >= static_cast<long double>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(blocks);
}

std::string receiveFileTransfer(WireChannel& wire, std::string_view name, std::string_view fileType,
                                const TransferProgress& progress, const TransferSteps& steps) {
    // Created before the length is read, so a folder that cannot be written to fails before any
    // wait for the server.
    PageFile file(name);
    if (steps.beforeLength) {
        steps.beforeLength();
    }
    const std::int32_t length = wire.readInteger();
    if (steps.afterLength) {
        steps.afterLength();
    }
    if (length < 0) {
        throw NoFileError();
    }
    if (length == 0) {
        throw EmptyFileError();
    }
    const std::string folder = folderOf(file.name());
    if (const std::int64_t available =
            steps.freeSpace ? steps.freeSpace(folder) : freeSpaceOf(folder);
        length > available) {
        throw FileDoesNotFitError(length, available, folder);
    }
    std::int64_t received = 0;
    progress(received, length);
    // Never more than the file holds: a PNG announced with 3 bytes is read for 3, not 8, and then
    // fails the check. An unknown type gives 0 and skips it.
    const auto firstCount = static_cast<std::int32_t>(
        std::min<std::int64_t>(length, static_cast<std::int64_t>(signatureLength(fileType))));
    if (firstCount > 0) {
        const std::string first = wire.readRawText(firstCount);
        if (!beginsAsFileType(first, fileType)) {
            throw WrongFileTypeError(std::string(fileType));
        }
        // These bytes have already left the wire, so they are written separately: of a JPG of 1000
        // bytes, 3 go here and 997 through receive().
        file.write(first);
        received = firstCount;
        progress(received, length);
    }
    if (received < length) {
        file.receive(wire, length - received, [&](std::size_t stored) {
            received += static_cast<std::int64_t>(stored);
            progress(received, length);
        });
    }
    // The returned name may carry a number that the requested one lacked.
    return file.keep();
}

}  // namespace norvane::client
