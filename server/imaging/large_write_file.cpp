/*
 * Gives a private file's stream a large buffer, which empties when it fills or, through
 * flushIfDue, once 100 ms have passed since the last timed flush; close may be called again and
 * then returns false.
 */
#include "server/imaging/large_write_file.h"

namespace norvane::server {

namespace {

constexpr std::size_t kWriteBytes = 256 * 1024;
constexpr std::chrono::milliseconds kFlushPause{100};

}  // namespace

LargeWriteFile::LargeWriteFile(const std::filesystem::path& path)
    : buffer_(std::make_unique<char[]>(kWriteBytes)), file_(createPrivateFile(path)) {
    std::setvbuf(file_.get(), buffer_.get(), _IOFBF, kWriteBytes);
}

void LargeWriteFile::flushIfDue() {
    const auto now = std::chrono::steady_clock::now();
    if (file_ && now - lastFlush_ >= kFlushPause) {
        lastFlush_ = now;
        // A failed write stays in the stream's error flag, which close() reports.
        std::fflush(file_.get());
    }
}

bool LargeWriteFile::close() {
    if (!file_) {
        return false;
    }
    // Flushed before ferror is read, so that an error in this last write counts as well.
    const bool written = std::fflush(file_.get()) == 0 && std::ferror(file_.get()) == 0;
    return std::fclose(file_.release()) == 0 && written;
}

}  // namespace norvane::server
