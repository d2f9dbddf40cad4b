#include "client/document/replacement_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "client/document/page_order.h"

namespace norvane::client::document {

namespace {

std::string failure(const std::string& what, const std::filesystem::path& path) {
    return what + " " + path.string() + ": " + std::strerror(errno);
}

}  // namespace

ReplacementFile::ReplacementFile(std::filesystem::path target) : target_(std::move(target)) {
    // A name of its own in the same folder, so that the rename stays within one file system;
    // made with O_EXCL, so that no other file is ever written over.
    std::string pattern =
        (target_.parent_path() / ("." + target_.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        throw DocumentError(failure("Cannot write beside", target_));
    }
    ::close(fd);
    path_ = pattern;
}

ReplacementFile::~ReplacementFile() {
    if (!committed_) {
        ::unlink(path_.c_str());
    }
}

void ReplacementFile::commit() {
    struct stat original {};
    if (::stat(target_.c_str(), &original) == 0) {
        ::chmod(path_.c_str(), original.st_mode & 07777);
    }
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        const std::string text = failure("Cannot write", path_);
        if (fd >= 0) {
            ::close(fd);
        }
        throw DocumentError(text);
    }
    ::close(fd);
    if (::rename(path_.c_str(), target_.c_str()) != 0) {
        throw DocumentError(failure("Cannot replace", target_));
    }
    committed_ = true;
}

}  // namespace norvane::client::document
