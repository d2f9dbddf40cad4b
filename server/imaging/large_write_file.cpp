#include "server/imaging/large_write_file.h"

namespace norvane::server {

namespace {

constexpr std::size_t kWriteBytes = 256 * 1024;

}  // namespace

LargeWriteFile::LargeWriteFile(const std::filesystem::path& path)
    : buffer_(std::make_unique<char[]>(kWriteBytes)), file_(createPrivateFile(path)) {
    std::setvbuf(file_.get(), buffer_.get(), _IOFBF, kWriteBytes);
}

bool LargeWriteFile::close() {
    if (!file_) {
        return false;
    }
    const bool written = std::fflush(file_.get()) == 0 && std::ferror(file_.get()) == 0;
    return std::fclose(file_.release()) == 0 && written;
}

}  // namespace norvane::server
