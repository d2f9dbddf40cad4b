/*
 * Collects small writes in a large buffer and lets the caller push them out early, by the amount
 * held or the time passed.
 */
#include "server/imaging/large_write_file.h"

#include <stdio_ext.h>

#include <algorithm>

namespace norvane::server {

namespace {

constexpr std::size_t kWriteBytes = 256 * 1024;
constexpr std::chrono::milliseconds kFlushPause{100};
constexpr std::size_t kFirstHandOverBytes = 4 * 1024;

}  // namespace

LargeWriteFile::LargeWriteFile(const std::filesystem::path& path)
    : buffer_(std::make_unique<char[]>(kWriteBytes)), file_(createPrivateFile(path)) {
    // setvbuf must come before any other operation on the stream.
    std::setvbuf(file_.get(), buffer_.get(), _IOFBF, kWriteBytes);
}

void LargeWriteFile::flushIfDue() {
    if (!file_) {
        return;
    }
    const std::size_t held = __fpending(file_.get());
    if (held == 0) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (held >= handOverBytes_ || now - lastFlush_ >= kFlushPause) {
        // The threshold goes 1, 4096, 8192 and so on up to 262144 bytes; a flush due to time alone
        // leaves it unchanged.
        if (held >= handOverBytes_) {
            handOverBytes_ = std::clamp(2 * handOverBytes_, kFirstHandOverBytes, kWriteBytes);
        }
        lastFlush_ = now;
        // A failed write stays in the stream's error flag, which close() reports.
        std::fflush(file_.get());
    }
}

bool LargeWriteFile::close() {
    if (!file_) {
        return false;
    }
    const bool written = std::fflush(file_.get()) == 0 && std::ferror(file_.get()) == 0;
    // fclose stands first so that it runs even after a failed flush; release() keeps file_ from
    // closing the stream again.
    return std::fclose(file_.release()) == 0 && written;
}

}  // namespace norvane::server
