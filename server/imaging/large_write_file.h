#pragma once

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
    // Flushes and closes the file; false when any write failed.
    bool close();

  private:
    // Declared first so that it outlives the stream using it.
    std::unique_ptr<char[]> buffer_;
    UniqueFile file_;
};

}  // namespace norvane::server
