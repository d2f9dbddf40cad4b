#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

namespace norvane {

// "Unable to write to <path>": an entry could not be written.
class ActivityLogError : public std::runtime_error {
  public:
    explicit ActivityLogError(const std::filesystem::path& path)
        : std::runtime_error("Unable to write to " + path.string()) {}
};

// Today's date in the user's short date format (LC_TIME), the name of the day's log section.
std::string todaySectionName();

// The activity log file: one "[date]" section per day, entries "MessageN=text" with the lowest
// free N of the day. Entries from several threads of a process, and from several processes, never
// take the same number. Reads of the file are skipped while it is unchanged since this object's
// last entry, so a day's entries cost the same whatever their number.
//
// The file is bounded so that a flood of entries cannot fill its folder, which also holds the
// server's job files: once it has reached `maxBytes`, it becomes the one old file (its name and
// ".1", replacing an older one) and a new file begins, whose sections number their entries from
// 1 again. Where the old file cannot be replaced, the file starts afresh instead. A write that
// fails (a full disk) leaves the file as it was.
class ActivityLogFile {
  public:
    static constexpr std::chrono::milliseconds kDefaultLockWait{2000};
    static constexpr std::int64_t kDefaultMaxBytes = 1024 * 1024;

    // An entry waits at most `lockWait` for another writer's lock on the file, so a process that
    // holds the lock for good cannot stop this one.
    explicit ActivityLogFile(std::chrono::milliseconds lockWait = kDefaultLockWait,
                             std::int64_t maxBytes = kDefaultMaxBytes)
        : lockWait_(lockWait), maxBytes_(maxBytes) {}

    // Adds one entry to the file at `path` in the section `section`; throws ActivityLogError.
    // Only a regular file of this process's user is written: a symbolic link, or a file that
    // another user created at the name in a shared folder, is refused.
    void append(const std::filesystem::path& path, std::string_view section, std::string_view text);

    // The old file that a full file at `path` becomes.
    static std::filesystem::path oldFilePath(const std::filesystem::path& path);

  private:
    struct Signature {
        std::filesystem::path path;
        std::string section;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = -1;
        std::int64_t modifiedNanoseconds = 0;
        bool operator==(const Signature&) const = default;
    };

    void appendLocked(int fd, const std::filesystem::path& path, std::string_view section,
                      std::string_view text);
    static Signature signatureOf(int fd, const std::filesystem::path& path,
                                 std::string_view section);
    std::uint32_t takeLowestFreeNumber();

    const std::chrono::milliseconds lockWait_;
    const std::int64_t maxBytes_;
    std::mutex mutex_;
    Signature known_;
    bool knownSectionIsLast_ = false;
    std::set<std::uint32_t> used_;
    std::uint32_t lowestFree_ = 1;
};

// The server's log, "NorvaneServer.log" in the temporary folder: written only while LogEnabled is
// non-zero; a failure is raised to the caller as ActivityLogError.
class ServerActivityLog {
  public:
    std::atomic<std::int32_t> LogEnabled{0};

    void WriteLog(std::string_view text);
    std::filesystem::path path() const;

  private:
    ActivityLogFile file_;
};

// The client's log, "NorvaneClient.log" in the temporary folder: always written; a failure loses
// the entry silently.
class ClientActivityLog {
  public:
    void WriteLog(std::string_view text) noexcept;
    std::filesystem::path path() const;

  private:
    ActivityLogFile file_;
};

}  // namespace norvane
