/*
 * Puts content on the disk under a temporary name and gives it its final name once it is flushed.
 * The three writers open the parent folder, pass writeTemporary a lambda that fills the new
 * descriptor, then settle the name: writeWholeFile with a rename that replaces, placeWholeCopy and
 * copyWholeFile through takeName, which does not. The folder is flushed last, since the new name
 * is an entry in it. Names are resolved against the open folder descriptor, so the steps stay in
 * one folder even if its path changes meanwhile.
 */
#include "server/delivery/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>
#include <vector>

namespace norvane::server::delivery {

namespace {

namespace fs = std::filesystem;

// errno is read at the call by default; a caller that makes another system call before reporting,
// as writeWholeFile does when it unlinks, saves the value and passes it.
[[noreturn]] void fail(const std::string& what, const fs::path& path, int error = errno) {
    throw std::system_error(error, std::generic_category(), what + " " + path.string());
}

// Sole owner of a file descriptor, with -1 for none; the destructor closes what it still holds and
// drops close's result.
class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    // The old descriptor ends up in the right-hand side and closes with it. In placeWholeCopy that
    // keeps the parent folder open until openFolder has opened the child from it.
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closes it, reporting what close reports (a write-back failure on network file systems).
    int close() {
        const int result = ::close(fd_);
        // Cleared even when close fails: Linux has released the number by then, and closing it
        // again in the destructor could hit a file another thread has just opened.
        fd_ = -1;
        return result;
    }

  private:
    int fd_;
};

// A name no other writer of this process or of another takes at the same moment.
std::string uniqueSuffix() {
    static std::atomic<std::uint64_t> next{0};
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    // The longest text is 8 + 1 + 16 + 1 + 16 digits and dashes plus the terminator, 43 bytes.
    char text[64];
    std::snprintf(text, sizeof text, "%x-%llx-%llx", static_cast<unsigned>(::getpid()),
                  static_cast<unsigned long long>(now),
                  static_cast<unsigned long long>(next.fetch_add(1)));
    return text;
}

void writeAll(int fd, const char* data, std::size_t size, const fs::path& path) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("Cannot write", path);
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

// All of `from` into `to`, in the kernel where the file systems let it.
void copyBytes(int from, int to, const fs::path& source, const fs::path& target) {
    bool inKernel = true;
    std::vector<char> buffer;
    while (true) {
        if (inKernel) {
            // Null offsets make the call use and advance both descriptors' own positions, so the
            // read loop below can go on where it stopped. A call moves 1 GiB at most; larger files
            // take more rounds.
            const ssize_t copied = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
            if (copied > 0) {
                continue;
            }
            if (copied == 0) {
                return;
            }
            if (errno == EINTR) {
                continue;
            }
            // These errors say that this pair of files cannot be copied in the kernel, so the loop
            // changes to read and write for good; others, such as a full disk, end the copy.
            if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP &&
                errno != EPERM) {
                fail("Cannot copy to", target);
            }
            inKernel = false;
            buffer.resize(1 << 16);
        }
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got == 0) {
            return;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("Cannot read", source);
        }
        writeAll(to, buffer.data(), static_cast<std::size_t>(got), target);
    }
}

Descriptor openFolder(int at, const fs::path& path, int extraFlags = 0) {
    const int fd = ::openat(at, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | extraFlags);
    if (fd < 0) {
        fail("Cannot open the folder", path);
    }
    return Descriptor(fd);
}

void syncDescriptor(int fd, const fs::path& path) {
    // Some file systems (network shares among them) cannot flush a folder; the rename stands.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP && errno != EROFS) {
        fail("Cannot flush", path);
    }
}

// Moves the temporary file to `name` unless something stands there: false then. Where the file
// system cannot rename without replacing, it links and unlinks, and where it cannot link, it
// looks first (a narrow race that only such file systems have).
bool takeName(int folder, const std::string& temporary, const std::string& name,
              const fs::path& shown) {
    // The check and the rename are one step in the kernel, so two writers cannot both take a name.
    // On false the temporary file is still there, for the caller to try another name or remove it.
    if (::renameat2(folder, temporary.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno == EEXIST) {
        return false;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        fail("Cannot name", shown);
    }
    // linkat also refuses a taken name in one step; the file has both names until the unlink.
    if (::linkat(folder, temporary.c_str(), folder, name.c_str(), 0) == 0) {
        ::unlinkat(folder, temporary.c_str(), 0);
        return true;
    }
    if (errno == EEXIST) {
        return false;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != EMLINK) {
        fail("Cannot name", shown);
    }
    struct stat existing {};
    if (::fstatat(folder, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        return false;
    }
    if (::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
        fail("Cannot name", shown);
    }
    return true;
}

// Writes a temporary dot-name in `folder` through `write`, flushed, with `mode`; returns its name.
template <typename Write>
std::string writeTemporary(int folder, const fs::path& folderPath, const std::string& base,
                           mode_t mode, Write write) {
    const std::string temporary = "._" + base + "." + uniqueSuffix();
    // O_EXCL refuses a name that exists, and 0600 keeps other users out until the content is
    // complete and fchmod sets the mode asked for.
    Descriptor file(::openat(folder, temporary.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.get() < 0) {
        fail("Cannot create a file in", folderPath);
    }
    try {
        write(file.get());
        // Set whatever the process's umask is: a consumer running as another user reads it.
        if (::fchmod(file.get(), mode) != 0) {
            fail("Cannot set the mode of", folderPath / base);
        }
        // Must precede the caller's rename: otherwise a power cut could leave the final name on a
        // file whose bytes never reached the disk.
        if (::fsync(file.get()) != 0) {
            fail("Cannot flush", folderPath / base);
        }
        // Closed by hand, because the destructor would swallow the error.
        if (file.close() != 0) {
            fail("Cannot write", folderPath / base);
        }
    } catch (...) {
        ::unlinkat(folder, temporary.c_str(), 0);
        throw;
    }
    return temporary;
}

}  // namespace

void writeWholeFile(const fs::path& path, std::string_view content, mode_t mode) {
    const fs::path parent = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    Descriptor folder = openFolder(AT_FDCWD, parent);
    const std::string temporary =
        writeTemporary(folder.get(), parent, path.filename().string(), mode,
                       [&](int fd) { writeAll(fd, content.data(), content.size(), path); });
    if (::renameat(folder.get(), temporary.c_str(), folder.get(), path.filename().c_str()) != 0) {
        const int error = errno;
        ::unlinkat(folder.get(), temporary.c_str(), 0);
        fail("Cannot replace", path, error);
    }
    syncDescriptor(folder.get(), parent);
}

fs::path placeWholeCopy(const fs::path& source, const fs::path& folder, const fs::path& relative,
                        mode_t mode, mode_t folderMode) {
    // Opened before any folder is made, so a missing source leaves the destination as it was.
    // O_NOFOLLOW refuses a source that is itself a link.
    Descriptor input(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (input.get() < 0) {
        fail("Cannot open", source);
    }
    Descriptor at = openFolder(AT_FDCWD, folder);
    fs::path reached = folder;
    // For "2024/May/a.pdf" this makes or enters "2024", then "May" inside it, each opened from its
    // parent's descriptor. A folder that exists keeps its mode.
    for (const fs::path& part : relative.parent_path()) {
        reached /= part;
        if (::mkdirat(at.get(), part.c_str(), folderMode) == 0) {
            // The process's umask would keep a consumer of another user out.
            if (::fchmodat(at.get(), part.c_str(), folderMode, 0) != 0) {
                fail("Cannot set the mode of", reached);
            }
            syncDescriptor(at.get(), reached.parent_path());
        } else if (errno != EEXIST) {
            fail("Cannot make the folder", reached);
        }
        // Below the destination's own folder, a link planted by another user could send the file
        // elsewhere.
        at = openFolder(at.get(), part, O_NOFOLLOW);
    }
    const std::string leaf = relative.filename().string();
    const std::string stem = relative.stem().string();
    const std::string extension = relative.extension().string();
    const std::string temporary = writeTemporary(at.get(), reached, leaf, mode, [&](int fd) {
        copyBytes(input.get(), fd, source, reached / leaf);
    });
    try {
        // "scan.pdf" is tried first, then "scan-2.pdf" up to "scan-9999.pdf". The temporary file
        // serves for each try, so the bytes are copied once.
        for (int copy = 1; copy < 10000; ++copy) {
            const std::string name =
                copy == 1 ? leaf : stem + "-" + std::to_string(copy) + extension;
            if (takeName(at.get(), temporary, name, reached / name)) {
                syncDescriptor(at.get(), reached);
                return reached / name;
            }
        }
        fail("No free name for", reached / leaf, EEXIST);
    } catch (...) {
        ::unlinkat(at.get(), temporary.c_str(), 0);
        throw;
    }
}

// Unlike placeWholeCopy it looks for no other name: a taken target is an EEXIST error. The target
// needs a folder part, as an empty parent cannot be opened.
void copyWholeFile(const fs::path& source, const fs::path& target, mode_t mode) {
    Descriptor input(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (input.get() < 0) {
        fail("Cannot open", source);
    }
    const fs::path parent = target.parent_path();
    Descriptor folder = openFolder(AT_FDCWD, parent);
    const std::string temporary =
        writeTemporary(folder.get(), parent, target.filename().string(), mode,
                       [&](int fd) { copyBytes(input.get(), fd, source, target); });
    if (!takeName(folder.get(), temporary, target.filename().string(), target)) {
        ::unlinkat(folder.get(), temporary.c_str(), 0);
        fail("Cannot copy to", target, EEXIST);
    }
    syncDescriptor(folder.get(), parent);
}

// Throws when the folder cannot be opened, but not where the file system is unable to flush
// folders.
void syncFolder(const fs::path& folder) {
    Descriptor fd = openFolder(AT_FDCWD, folder);
    syncDescriptor(fd.get(), folder);
}

// ".a/b%" becomes "%2Ea%2Fb%25". Because '/' and a leading dot are encoded, the result holds no
// separator and is never "." or ".."; because '%' is encoded too, two different names never give
// the same result. An empty name stays empty.
std::string nameOnDisk(std::string_view name) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string encoded;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '_' || c == '-' || (c == '.' && i > 0);
        if (plain) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += kDigits[c >> 4];
            encoded += kDigits[c & 15];
        }
    }
    return encoded;
}

// Undoes nameOnDisk: "%2E" is 2 * 16 + 14 = 46, a dot. A '%' without two upper-case hex digits
// after it is kept as it stands, so "%2e" and "100%" come back unchanged.
std::string nameFromDisk(std::string_view encoded) {
    const auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    };
    std::string name;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] == '%' && i + 2 < encoded.size() && value(encoded[i + 1]) >= 0 &&
            value(encoded[i + 2]) >= 0) {
            name += static_cast<char>(value(encoded[i + 1]) * 16 + value(encoded[i + 2]));
            i += 2;
        } else {
            name += encoded[i];
        }
    }
    return name;
}

}  // namespace norvane::server::delivery
