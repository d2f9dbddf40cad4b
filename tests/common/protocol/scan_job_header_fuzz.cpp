// libFuzzer target: whatever bytes a client sends after the greeting line of a scan connection,
// arriving in pieces of any size, the header reader either fails with a connection error or
// returns a header that a client could have sent: sent again, it reads back the same.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/protocol/scan_job_header.h"
#include "common/wire.h"
#include "common/wire_error.h"
#include "tests/common/memory_stream.h"

using norvane::protocol::ScanJobHeader;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte sets the size of the pieces the rest arrives in.
    const std::size_t pieceSize = 1 + data[0] % 64;
    norvane::testing::MemoryStream stream(
        std::string(reinterpret_cast<const char*>(data) + 1, size - 1), pieceSize);
    norvane::WireChannel channel(stream);
    ScanJobHeader header;
    try {
        header = norvane::protocol::readScanJobHeader(channel);
    } catch (const norvane::WireError&) {
        return 0;
    }
    if (header.fileType.size() != norvane::protocol::kFileTypeLength ||
        header.scannerName.find('\n') != std::string::npos) {
        std::fprintf(stderr, "a header no client can send\n");
        std::abort();
    }

    if (header.scannerName.size() == norvane::WireChannel::kMaxLineLength) {
        // Ended by LF alone, the longest line leaves no room for the CR a client sends with it.
        return 0;
    }
    norvane::testing::MemoryStream sent;
    norvane::WireChannel client(sent);
    norvane::protocol::writeScanJobHeader(client, header);
    norvane::testing::MemoryStream again(sent.output, pieceSize);
    norvane::WireChannel server(again);
    if (norvane::protocol::readScanJobHeader(server) != header) {
        std::fprintf(stderr, "the header reads back otherwise\n");
        std::abort();
    }
    return 0;
}
