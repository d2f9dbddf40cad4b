#pragma once

#include <cstddef>
#include <memory>
#include <span>

namespace norvane {

// Writes all of `bytes` to the open file `file` at its offset; throws LocalFileWriteError.
void writeToFile(int file, std::span<const std::byte> bytes);

// A pipe through which received bytes go from a socket into a file inside the kernel (see
// splice(2)): they are copied once, from the socket's buffers into the file's pages, instead of
// into this process and out again.
class FilePipe {
  public:
    // Nothing when no pipe can be made (too many open files): the caller copies instead.
    static std::unique_ptr<FilePipe> open();
    ~FilePipe();
    FilePipe(const FilePipe&) = delete;
    FilePipe& operator=(const FilePipe&) = delete;

    // The end a socket's bytes are spliced into.
    int inlet() const { return inlet_; }
    // How many bytes the pipe holds at most.
    std::size_t capacity() const { return capacity_; }
    // Moves the `count` bytes the pipe holds into `file` at its offset; through this process's
    // memory where the file's system cannot take them straight. Throws LocalFileWriteError; the
    // pipe may then still hold bytes and must not be used again.
    void emptyInto(int file, std::size_t count);

  private:
    FilePipe(int outlet, int inlet, std::size_t capacity)
        : outlet_(outlet), inlet_(inlet), capacity_(capacity) {}

    int outlet_;
    int inlet_;
    std::size_t capacity_;
};

}  // namespace norvane
