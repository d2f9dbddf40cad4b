#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/wire.h"

namespace norvane::client {

// A page file could not be created or written.
class PageFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The server announced a negative length: it had no file to send.
class NoFileError : public std::runtime_error {
  public:
    NoFileError() : std::runtime_error("The server sent no file") {}
};

// The server announced a file of no bytes: no page arrived.
class EmptyFileError : public std::runtime_error {
  public:
    EmptyFileError() : std::runtime_error("The server sent an empty file") {}
};

// The file's first bytes are not those of the type the job asked for: whatever the server sent,
// it is no page of that type.
class WrongFileTypeError : public PageFileError {
  public:
    explicit WrongFileTypeError(std::string fileType)
        : PageFileError("The server sent a file that is no " + fileType + " file"),
          fileType_(std::move(fileType)) {}
    const std::string& fileType() const { return fileType_; }

  private:
    std::string fileType_;
};

// The announced file is larger than the free space of its folder.
class FileDoesNotFitError : public PageFileError {
  public:
    FileDoesNotFitError(std::int64_t length, std::int64_t available, std::string folder)
        : PageFileError("The file does not fit in the free space of " + folder),
          length_(length),
          available_(available),
          folder_(std::move(folder)) {}
    std::int64_t length() const { return length_; }
    std::int64_t available() const { return available_; }
    const std::string& folder() const { return folder_; }

  private:
    std::int64_t length_;
    std::int64_t available_;
    std::string folder_;
};

// Bytes received so far of the announced length.
using TransferProgress = std::function<void(std::int64_t received, std::int64_t total)>;

// The bytes that a new file in `folder` may take; none when the folder cannot be asked.
std::int64_t freeSpaceOf(const std::string& folder);

// Around the read of the file's length, which comes only once the server has the file: a job
// sets the limit of that wait and tells its user that the device is at work.
struct TransferSteps {
    std::function<void()> beforeLength;
    std::function<void()> afterLength;
    // How much room the folder of the file has.
    std::function<std::int64_t(const std::string& folder)> freeSpace = freeSpaceOf;
};

// Receives one file transfer into a new page file named `name`, or, when a file of that name
// exists already, under the first free numbered name. The file is created before the length is
// read and filled as the bytes arrive. It is checked before a byte is written: a length larger
// than the free space of the file's folder is refused (FileDoesNotFitError), and first bytes
// that are not those of `fileType` (see beginsAsFileType; an empty type is not checked) are
// refused (WrongFileTypeError). When the transfer fails or is refused the file is removed and
// the failure goes on; after a length of zero or below the connection is still in step, after any
// other failure it is not. Returns the name the file was stored under.
std::string receiveFileTransfer(WireChannel& wire, std::string_view name, std::string_view fileType,
                                const TransferProgress& progress, const TransferSteps& steps = {});

}  // namespace norvane::client
