#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>

namespace norvane::server::http {

// A file that its producer may still be writing while it is sent: a page that the scanner layer
// writes row by row. The producer writes only forward, and says when the file is whole or when
// it failed; until then a reader takes what is on disk and comes back for more.
class GrowingFile {
  public:
    enum class State { Growing, Complete, Failed };

    explicit GrowingFile(std::filesystem::path path);

    const std::filesystem::path& path() const { return path_; }
    State state() const;
    // Producer: the file holds all its bytes, or it never will.
    void complete();
    void fail();
    // The file is no longer offered, whole or not (a newer one takes its place): readers stop at
    // their next read, as for a failed one.
    void withdraw();
    // Waits until the file is whole or failed, at most `limit`.
    State awaitEnd(std::chrono::milliseconds limit) const;

  private:
    void settle(State state);

    const std::filesystem::path path_;
    mutable std::mutex mutex_;
    mutable std::condition_variable ended_;
    State state_ = State::Growing;
};

// Reads a GrowingFile from `offset`, `length` bytes or to its end, as its bytes come.
class GrowingFileReader {
  public:
    enum class Status { Data, Wait, End, Failed };
    struct Read {
        Status status = Status::Wait;
        std::size_t bytes = 0;
        // Data that ends a part of known length: nothing follows.
        bool last = false;
    };

    GrowingFileReader(const GrowingFile& file, std::uint64_t offset,
                      std::optional<std::uint64_t> length);
    ~GrowingFileReader();
    GrowingFileReader(const GrowingFileReader&) = delete;
    GrowingFileReader& operator=(const GrowingFileReader&) = delete;

    // Data with the bytes read; Wait when none are there yet; End when all were read; Failed
    // when the producer failed, or the file went, before the last byte was read.
    Read read(char* into, std::size_t room);

  private:
    const GrowingFile& file_;
    std::uint64_t position_;
    std::optional<std::uint64_t> left_;
    int descriptor_ = -1;
};

}  // namespace norvane::server::http
