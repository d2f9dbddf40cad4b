#pragma once

#include <filesystem>

namespace norvane::client::document {

// The new contents of a file, written beside it under a name of its own and put in its place
// only once they are whole: until commit() the file keeps what it held, and a replacement that
// is not committed is removed.
class ReplacementFile {
  public:
    explicit ReplacementFile(std::filesystem::path target);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Where the new contents are to be written.
    const std::filesystem::path& path() const { return path_; }
    // Flushes the new contents to the disk and renames them over the file, keeping its
    // permissions; throws DocumentError.
    void commit();

  private:
    std::filesystem::path target_;
    std::filesystem::path path_;
    bool committed_ = false;
};

}  // namespace norvane::client::document
