#include "common/job_folder.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/own_file.h"
#include "common/temp_folder.h"

namespace norvane {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFolderPrefix = "NorvaneProSRV-";
// A folder is made under a name no search for stale folders matches, locked, and only then
// given its name, so a server starting at the same moment never finds it unlocked.
constexpr std::string_view kUnlockedPrefix = ".NorvaneProSRV-";
constexpr std::array<std::string_view, 6> kEarlierJobFiles{"temp.bmp", "temp.gif", "temp.jpg",
                                                           "temp.pdf", "temp.png", "temp.tif"};
constexpr int kNameAttempts = 8;

struct HeldFolder {
    fs::path parent;
    fs::path folder;
    int lock = -1;
};

std::mutex heldMutex;
std::vector<HeldFolder> held;

// An open descriptor of a directory of this user at `path` (no link followed), or -1.
int openOwnDirectory(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    if (fd >= 0 && (::fstat(fd, &info) != 0 || info.st_uid != ::geteuid())) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool renameWithoutReplacing(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL) {
        return false;
    }
    // A file system without the flag: the name is taken only while nothing stands there.
    struct stat info {};
    return ::lstat(to.c_str(), &info) != 0 && errno == ENOENT &&
           ::rename(from.c_str(), to.c_str()) == 0;
}

std::optional<HeldFolder> makeFolder(const fs::path& parent) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string unlocked = (parent / (std::string(kUnlockedPrefix) + "XXXXXX")).string();
        if (::mkdtemp(unlocked.data()) == nullptr) {
            return std::nullopt;
        }
        const int fd = openOwnDirectory(unlocked);
        if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (fd >= 0) {
                ::close(fd);
            }
            ::rmdir(unlocked.c_str());
            return std::nullopt;
        }
        const fs::path named =
            parent / (std::string(kFolderPrefix) + unlocked.substr(unlocked.size() - 6));
        if (renameWithoutReplacing(unlocked, named)) {
            return HeldFolder{parent, named, fd};
        }
        ::close(fd);
        ::rmdir(unlocked.c_str());
    }
    return std::nullopt;
}

bool stillThere(const HeldFolder& folder) {
    struct stat atPath {};
    struct stat locked {};
    return ::lstat(folder.folder.c_str(), &atPath) == 0 && ::fstat(folder.lock, &locked) == 0 &&
           atPath.st_ino == locked.st_ino && atPath.st_dev == locked.st_dev;
}

void removeEarlierJobFiles(const fs::path& parent) {
    for (const std::string_view name : kEarlierJobFiles) {
        const fs::path path = parent / name;
        if (OwnFile::open(path)) {
            std::error_code ignored;
            fs::remove(path, ignored);
        }
    }
}

}  // namespace

fs::path jobFolder() {
    const fs::path parent = temporaryFolder();
    const std::lock_guard lock(heldMutex);
    for (auto it = held.begin(); it != held.end(); ++it) {
        if (it->parent != parent) {
            continue;
        }
        if (stillThere(*it)) {
            return it->folder;
        }
        // Removed under the server (a cleaner of old temporary files, a file system mounted
        // over the folder): the jobs go on in a new one.
        ::close(it->lock);
        held.erase(it);
        break;
    }
    if (auto made = makeFolder(parent)) {
        held.push_back(*made);
        return made->folder;
    }
    return parent;
}

void removeJobFolder() {
    const std::lock_guard lock(heldMutex);
    for (const HeldFolder& folder : held) {
        std::error_code ignored;
        fs::remove_all(folder.folder, ignored);
        ::close(folder.lock);
    }
    held.clear();
}

void removeStaleJobFolders() {
    const fs::path parent = temporaryFolder();
    std::error_code error;
    for (fs::directory_iterator it(parent, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(kFolderPrefix)) {
            continue;
        }
        const int fd = openOwnDirectory(it->path());
        if (fd < 0) {
            continue;
        }
        // Removed while locked, so no server can take the folder as its own meanwhile.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            std::error_code ignored;
            fs::remove_all(it->path(), ignored);
        }
        ::close(fd);
    }
    removeEarlierJobFiles(parent);
}

}  // namespace norvane
