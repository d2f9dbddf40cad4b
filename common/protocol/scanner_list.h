#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/wire.h"

namespace norvane::protocol {

// The reply to C_ScannersList: the count of the lines that follow, then the lines as a
// dot-terminated list. The first line is empty and the scanner names follow it, so a server
// without scanners (or whose scanner layer failed) sends the count 1 and the empty line.
void writeScannerList(WireChannel& wire, const std::vector<std::string>& names);

// How much of a list the reader takes, so that a server cannot make the client take memory
// without end.
struct ScannerListBounds {
    std::int32_t maxNames = 0;
    std::size_t maxBytes = 0;  // of all the lines together
};

// The names of the reply, in the server's order, with the dot the list form puts before a
// leading dot taken off again. A count below 2 means no scanners and nothing more is read; the
// closing dot is left unread, since the client ends the connection after the list. More names than
// the bounds allow, or more bytes, throw ProtocolLimitError.
std::vector<std::string> readScannerList(WireChannel& wire, const ScannerListBounds& bounds);

}  // namespace norvane::protocol
