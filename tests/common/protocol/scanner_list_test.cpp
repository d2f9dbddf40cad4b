#include "common/protocol/scanner_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/memory_stream.h"

namespace norvane::protocol {
namespace {

using testing::MemoryStream;

constexpr ScannerListBounds kBounds{100, 4096};

std::string integerBytes(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
            static_cast<char>(value >> 8), static_cast<char>(value)};
}

// The count covers the leading empty line; a leading dot is doubled on the wire and single again
// once read; an empty list is the empty line alone.
TEST(ScannerListTest, TheClientReadsTheNamesTheServerWrote) {
    struct Case {
        std::vector<std::string> names;
        std::string bytes;
    };
    const Case cases[] = {
        {{"test:0", "net:host:test:1"}, integerBytes(3) + "\r\ntest:0\r\nnet:host:test:1\r\n.\r\n"},
        {{".hidden", "a.b"}, integerBytes(3) + "\r\n..hidden\r\na.b\r\n.\r\n"},
        {{}, integerBytes(1) + "\r\n.\r\n"},
    };
    for (const Case& c : cases) {
        MemoryStream server;
        WireChannel serverWire(server);
        writeScannerList(serverWire, c.names);
        EXPECT_EQ(server.output, c.bytes);

        MemoryStream client(server.output);
        WireChannel clientWire(client);
        EXPECT_EQ(readScannerList(clientWire, kBounds), c.names);
    }
}

}  // namespace
}  // namespace norvane::protocol
