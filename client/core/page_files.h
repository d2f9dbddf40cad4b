#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "client/core/network_limits.h"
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

// The value of the TIFF Compression tag for a `cmb_TIFF` entry text; any other text, also no
// entry at all, means no compression.
std::int32_t TiffCompressionCode(std::string_view entryText);

// The name stamp from the local date and time text: ":" and "/" cannot stand in a file name.
std::string nameStamp(std::string dateTimeText);

// Page file names. `folder` is used as typed; nothing is removed or added at its end.
std::string singleJobFileName(std::string_view folder, std::string_view stamp,
                              std::string_view fileType);
std::string feederPageFileName(std::string_view folder, std::int32_t page, std::string_view stamp,
                               std::string_view fileType);
std::string feederDocumentFileName(std::string_view folder, std::string_view stamp,
                                   std::string_view fileType);

// `name` with " (n)" before its extension, for n = 2, 3, ...; n of 1 gives `name` itself.
std::string numberedFileName(std::string_view name, int n);

// Bytes received so far of the announced length.
using TransferProgress = std::function<void(std::int64_t received, std::int64_t total)>;

// Receives one file transfer into a new page file named `name`, or, when a file of that name
// exists already, under the first free numbered name. The file is created before the length is
// read and filled as the bytes arrive, in pieces of at most `pieceBytes`, each piece one item of
// the wire's read limit. When the transfer fails (the connection breaks, the length is negative
// or zero, the disk is full) the file is removed and the failure goes on; after a length of zero
// the connection is still in step. Returns the name the file was stored under.
std::string receiveFileTransfer(WireChannel& wire, std::string_view name,
                                const TransferProgress& progress,
                                std::int64_t pieceBytes = kFilePieceBytes);

}  // namespace norvane::client
