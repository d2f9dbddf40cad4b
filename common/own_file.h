#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace norvane {

// A file of this process's own making, opened for reading. In a shared folder another user can
// plant a symbolic link, a FIFO or a hard link under a name the server writes, so only what the
// server itself could have created is accepted: a regular file with a single name, owned by the
// effective user. The open neither follows a link nor blocks on a FIFO or device, and the size is
// the descriptor's own, so what is announced and what is sent are the same file.
class OwnFile {
  public:
    // Nothing when the path holds no such file.
    static std::optional<OwnFile> open(const std::filesystem::path& path);

    OwnFile(OwnFile&& other) noexcept;
    OwnFile& operator=(OwnFile&& other) noexcept;
    OwnFile(const OwnFile&) = delete;
    OwnFile& operator=(const OwnFile&) = delete;
    ~OwnFile();

    int descriptor() const { return fd_; }
    std::uint64_t size() const { return size_; }

  private:
    OwnFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}

    int fd_ = -1;
    std::uint64_t size_ = 0;
};

}  // namespace norvane
