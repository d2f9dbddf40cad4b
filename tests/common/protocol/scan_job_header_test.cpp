#include "common/protocol/scan_job_header.h"

#include <gtest/gtest.h>

#include <string>

#include "common/wire_error.h"
#include "tests/common/memory_stream.h"

namespace norvane::protocol {
namespace {

using testing::MemoryStream;

std::string integerBytes(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
            static_cast<char>(value >> 8), static_cast<char>(value)};
}

ScanJobHeader feederDocument(std::string fileType) {
    ScanJobHeader header;
    header.scannerName = "test:0";
    header.skipBlank = 1;
    header.resolution = 300;
    header.saveQuality = 75;
    header.tiffCompression = 5;
    header.duplex = 1;
    header.pixelType = 2;
    header.fileType = std::move(fileType);
    header.jobMode = kFeederDocument;
    return header;
}

// The bytes a client sends, written out by hand: greeting, name, six integers, the file type in
// exactly three bytes, the mode. The server reads the same header back, with the file type as
// it travelled.
TEST(ScanJobHeaderTest, TravelsFieldByFieldAndReadsBack) {
    const std::pair<std::string, std::string> fileTypes[] = {
        {"PDF", "PDF"}, {"tIf", "tIf"}, {"TIFF", "TIF"}, {"PN", "PN "}, {"", "   "},
    };
    for (const auto& [given, sent] : fileTypes) {
        SCOPED_TRACE(given);
        MemoryStream client;
        WireChannel clientWire(client);
        startScanConnection(clientWire, feederDocument(given));
        const std::string expected = "Norvane\r\ntest:0\r\n" + integerBytes(1) + integerBytes(300) +
                                     integerBytes(75) + integerBytes(5) + integerBytes(1) +
                                     integerBytes(2) + sent + integerBytes(3);
        EXPECT_EQ(client.output, expected);

        MemoryStream server(client.output.substr(9));
        WireChannel serverWire(server);
        EXPECT_EQ(readScanJobHeader(serverWire), feederDocument(sent));
        EXPECT_EQ(server.position, server.input.size());
    }
}

// A client that goes away anywhere in the header leaves the server no header to act on.
TEST(ScanJobHeaderTest, AHeaderCutAnywhereIsAConnectionError) {
    MemoryStream whole;
    WireChannel wire(whole);
    writeScanJobHeader(wire, feederDocument("PDF"));
    for (std::size_t length = 0; length < whole.output.size(); ++length) {
        MemoryStream cut(whole.output.substr(0, length));
        WireChannel server(cut);
        EXPECT_THROW(readScanJobHeader(server), PeerClosedError) << length;
    }
}

}  // namespace
}  // namespace norvane::protocol
