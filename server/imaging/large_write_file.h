#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "common/private_file.h"

namespace norvane::server {

// A private file (see private_file.h) whose stream has a 256 KB buffer, so that an encoder's
// many small writes reach the file as few large ones.
class LargeWriteFile {
  public:
    // Throws std::system_error when the file cannot be created.
    explicit LargeWriteFile(const std::filesystem::path& path);

    std::FILE* get() const { return file_.get(); }
    // Hands what the stream holds to the file when the last hand-over was a moment ago or
    // longer, so that a reader following the file as it grows (an eSCL page sent while it is
    // scanned) gets a slow device's rows as they come, not in pieces of the buffer's size; and
    // at the file's start as soon as the stream holds anything, then after 4 KB, twice that, and
    // so on up to the buffer's size, so that its first bytes (a format's header) go out at once
    // while the rest still goes in large writes. Cheap enough for every row; the file's bytes
    // stay the same.
    void flushIfDue();
    // Flushes and closes the file; false when any write failed.
    bool close();

  private:
    // Declared first so that it outlives the stream using it.
    std::unique_ptr<char[]> buffer_;
    UniqueFile file_;
    std::chrono::steady_clock::time_point lastFlush_ = std::chrono::steady_clock::now();
    std::size_t handOverBytes_ = 1;
};

}  // namespace norvane::server
