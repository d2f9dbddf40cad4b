#include "common/activity_log.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>
#include <thread>

#include "common/profile_file.h"
#include "common/temp_folder.h"

namespace norvane {

namespace {

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

bool writeAllAt(int fd, std::string_view bytes, off_t offset) {
    while (!bytes.empty()) {
        const ssize_t written = ::pwrite(fd, bytes.data(), bytes.size(), offset);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
        offset += written;
    }
    return true;
}

bool readAll(int fd, std::string& content) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return false;
    }
    content.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t count =
            ::pread(fd, content.data() + done, content.size() - done, static_cast<off_t>(done));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return count == 0 && (content.resize(done), true);
        }
        done += static_cast<std::size_t>(count);
    }
    return true;
}

// After a failed write: the file gets its length from before it. Nothing more can be done when
// this fails too; the entry's failure is reported all the same.
void cutBackTo(int fd, off_t length) {
    [[maybe_unused]] const int ignored = ::ftruncate(fd, length);
}

// flock without a timeout of its own: tries again until the wait is over.
bool lockWithin(int fd, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return true;
        }
        if ((errno != EWOULDBLOCK && errno != EINTR) ||
            std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

std::string todaySectionName() {
    // The user's date format is fixed for the life of the program; loading the locale once keeps
    // each entry cheap.
    static const locale_t userLocale = [] {
        locale_t found = newlocale(LC_TIME_MASK, "", nullptr);
        return found != nullptr ? found : newlocale(LC_TIME_MASK, "C", nullptr);
    }();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[128] = {};
    const std::size_t length = strftime_l(text, sizeof text, "%x", &local, userLocale);
    return std::string(text, length);
}

void ActivityLogFile::append(const std::filesystem::path& path, std::string_view section,
                             std::string_view text) {
    const std::lock_guard lock(mutex_);
    // Another writer may turn the file into the old one while this one waits for its lock; the
    // entry then goes to the new file at the path. The attempts are bounded, so writers that keep
    // replacing the file cannot hold this one for good.
    constexpr int kAttempts = 4;
    for (int attempt = 1;; ++attempt) {
        // No link is followed, and a FIFO planted at the path cannot block the open.
        Descriptor fd(
            ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
        struct stat info {};
        if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != ::geteuid() || !lockWithin(fd.get(), lockWait_)) {
            known_ = {};
            throw ActivityLogError(path);
        }
        struct stat atPath {};
        const bool replaced = ::lstat(path.c_str(), &atPath) != 0 || atPath.st_ino != info.st_ino ||
                              atPath.st_dev != info.st_dev;
        if (replaced && attempt < kAttempts) {
            continue;
        }
        ::fstat(fd.get(), &info);
        if (info.st_size >= maxBytes_ && attempt < kAttempts) {
            known_ = {};
            if (::rename(path.c_str(), oldFilePath(path).c_str()) == 0) {
                continue;
            }
            if (::ftruncate(fd.get(), 0) != 0) {
                throw ActivityLogError(path);
            }
        }
        try {
            appendLocked(fd.get(), path, section, text);
        } catch (...) {
            known_ = {};
            throw;
        }
        return;
    }
}

std::filesystem::path ActivityLogFile::oldFilePath(const std::filesystem::path& path) {
    return path.string() + ".1";
}

void ActivityLogFile::appendLocked(int fd, const std::filesystem::path& path,
                                   std::string_view section, std::string_view text) {
    const Signature current = signatureOf(fd, path, section);
    if (current == known_ && knownSectionIsLast_) {
        const std::uint32_t number = takeLowestFreeNumber();
        const std::string line =
            "Message" + std::to_string(number) + "=" + std::string(text) + "\r\n";
        if (!writeAllAt(fd, line, static_cast<off_t>(current.size))) {
            cutBackTo(fd, static_cast<off_t>(current.size));
            throw ActivityLogError(path);
        }
        known_ = signatureOf(fd, path, section);
        return;
    }

    std::string content;
    if (!readAll(fd, content)) {
        throw ActivityLogError(path);
    }
    const ProfileSection found = findProfileSection(content, section);
    used_ = found.messageNumbers;
    lowestFree_ = 1;
    const std::uint32_t number = takeLowestFreeNumber();
    const std::string lines =
        profileKeyLines(found, content, section, "Message" + std::to_string(number), text);
    const bool atEnd = found.insertAt == content.size();
    const bool written = atEnd ? writeAllAt(fd, lines, static_cast<off_t>(content.size()))
                               : writeAllAt(fd, lines + content.substr(found.insertAt),
                                            static_cast<off_t>(found.insertAt));
    if (!written) {
        // The bytes that stood there take no new room, so they can usually be put back.
        writeAllAt(fd, std::string_view(content).substr(found.insertAt),
                   static_cast<off_t>(found.insertAt));
        cutBackTo(fd, static_cast<off_t>(content.size()));
        throw ActivityLogError(path);
    }
    knownSectionIsLast_ = atEnd;
    known_ = signatureOf(fd, path, section);
}

ActivityLogFile::Signature ActivityLogFile::signatureOf(int fd, const std::filesystem::path& path,
                                                        std::string_view section) {
    struct stat info {};
    ::fstat(fd, &info);
    return {path,         std::string(section),
            info.st_dev,  info.st_ino,
            info.st_size, info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec};
}

std::uint32_t ActivityLogFile::takeLowestFreeNumber() {
    while (used_.contains(lowestFree_)) {
        ++lowestFree_;
    }
    used_.insert(lowestFree_);
    return lowestFree_;
}

void ServerActivityLog::WriteLog(std::string_view text) {
    if (LogEnabled.load() == 0) {
        return;
    }
    file_.append(path(), todaySectionName(), text);
}

std::filesystem::path ServerActivityLog::path() const {
    return temporaryFolder() / "NorvaneServer.log";
}

void ClientActivityLog::WriteLog(std::string_view text) noexcept {
    try {
        file_.append(path(), todaySectionName(), text);
    } catch (...) {
        // The client's log is best effort: a lost entry must never disturb the user's work.
    }
}

std::filesystem::path ClientActivityLog::path() const {
    return temporaryFolder() / "NorvaneClient.log";
}

}  // namespace norvane
