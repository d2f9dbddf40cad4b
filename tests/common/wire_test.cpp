/*
 * Drives WireChannel over MemoryStream, an in-memory peer: the write tests compare the bytes
 * collected in `output`, and the read tests hand over a byte string, in places with a piece size
 * that splits it inside an item. Many read tests put extra bytes such as "rest", "NEXT" or "tail"
 * behind the item and read them back through the same channel. That second read is what proves the
 * first took exactly its own bytes, even if the channel had already fetched more from the stream.
 */
#include "common/wire.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/wire_error.h"
#include "tests/common/memory_stream.h"

namespace norvane {
namespace {

using testing::MemoryStream;

// Appending value by value keeps zero bytes, at which a string built from a plain literal would
// end.
std::string bytes(std::initializer_list<int> values) {
    std::string text;
    for (int value : values) {
        text += static_cast<char>(value);
    }
    return text;
}

struct IntegerCase {
    std::int32_t value;
    std::string wire;
};

TEST(WireIntegerTest, WritesAndReadsNetworkOrder) {
    // 999 is 3 * 256 + 231, hence 0, 0, 3, 0xE7. The last case has four different bytes, so any
    // mix-up in their order shows.
    const IntegerCase cases[] = {
        {1, bytes({0, 0, 0, 1})},
        {-1, bytes({0xFF, 0xFF, 0xFF, 0xFF})},
        {999, bytes({0, 0, 3, 0xE7})},
        {65535, bytes({0, 0, 0xFF, 0xFF})},
        {INT32_MIN, bytes({0x80, 0, 0, 0})},
        {850000000, bytes({0x32, 0xA9, 0xF8, 0x80})},
    };
    for (const auto& [value, wire] : cases) {
        MemoryStream out;
        WireChannel(out).writeInteger(value);
        EXPECT_EQ(out.output, wire) << value;
        // One byte per piece makes the channel put the integer together from four reads.
        MemoryStream in(wire, 1);
        EXPECT_EQ(WireChannel(in).readInteger(), value);
    }
}

TEST(WireLineTest, ReadsUpToLfAndDropsOneCr) {
    struct Case {
        std::string wire;
        std::string line;
    };
    // Only the CR directly before the LF belongs to the line end: "two\r\r\n" keeps its first CR,
    // and a CR inside the line stays.
    const Case cases[] = {
        {"Norvane\r\n", "Norvane"},
        {"Norvane\n", "Norvane"},
        {"Norvane \r\n", "Norvane "},
        {"two\r\r\n", "two\r"},
        {"\r\n", ""},
        {"in\rside\n", "in\rside"},
    };
    for (const auto& [wire, line] : cases) {
        MemoryStream in(wire + "rest");
        WireChannel channel(in);
        EXPECT_EQ(channel.readLine(), line);
        EXPECT_EQ(channel.readRawText(4), "rest");
    }
}

TEST(WireLineTest, WritesCrLf) {
    MemoryStream out;
    WireChannel(out).writeLine("havepage");
    EXPECT_EQ(out.output, "havepage\r\n");
}

TEST(WireLineTest, LineLimitIs16384BytesBeforeLf) {
    struct Case {
        std::size_t length;  // before the end of line
        const char* end;
        bool fits;
    };
    // A CR counts towards the limit: 16383 letters and a CR make 16384 bytes before the LF and
    // fit, while 16384 letters and a CR make 16385 and fail.
    const Case cases[] = {
        {16383, "\r\n", true},
        {16384, "\n", true},
        {16384, "\r\n", false},
        {16385, "\n", false},
    };
    for (const auto& [length, end, fits] : cases) {
        const std::string wire = std::string(length, 'a') + end;
        MemoryStream in(wire, 4000);
        if (fits) {
            EXPECT_NO_THROW(WireChannel(in).readLine()) << wire.size();
        } else {
            EXPECT_THROW(WireChannel(in).readLine(), ProtocolLimitError) << wire.size();
        }
    }
}

TEST(WireLineTest, EndlessLineFailsWithoutReadingItAll) {
    MemoryStream flood(std::string(1'000'000, 'x'), 65536);
    EXPECT_THROW(WireChannel(flood).readLine(), ProtocolLimitError);
    // The limit is passed within the first piece of 65536 bytes; the bound leaves room for that
    // piece but not for a second.
    EXPECT_LT(flood.position, 100'000u);
}

TEST(WireRawTextTest, ReadsExactlyNBytes) {
    MemoryStream in("PDFx", 1);
    WireChannel channel(in);
    // Zero and negative lengths take nothing from the stream, so "PDF" is still next.
    EXPECT_EQ(channel.readRawText(0), "");
    EXPECT_EQ(channel.readRawText(-5), "");
    EXPECT_EQ(channel.readRawText(3), "PDF");
    EXPECT_EQ(channel.readRawText(1), "x");
}

TEST(WireBlockTest, KeepsAtMostWhatIsAskedAndSkipsTheRest) {
    std::string wire = bytes({0, 0, 0, 6}) + "abcdefNEXT";
    MemoryStream in(wire);
    WireChannel channel(in);
    // Six bytes are announced and four kept; "ef" must be skipped for "NEXT" to come next.
    const auto block = channel.readBlock(4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data()), block.size()), "abcd");
    EXPECT_EQ(channel.readRawText(4), "NEXT");

    // The second prefix is -2 as a signed integer: a length of zero or less means that no payload
    // follows.
    for (const auto& empty : {bytes({0, 0, 0, 0}), bytes({0xFF, 0xFF, 0xFF, 0xFE})}) {
        MemoryStream none(empty + "NEXT");
        WireChannel emptyChannel(none);
        EXPECT_TRUE(emptyChannel.readBlock(56).empty());
        EXPECT_EQ(emptyChannel.readRawText(4), "NEXT");
    }
}

TEST(WireBlockTest, AnnouncedHugeBlockThenCloseCostsNothing) {
    // The prefix announces 2147483647 bytes, but the stream ends after 16, which must surface as a
    // closed peer and not as a short block.
    MemoryStream in(bytes({0x7F, 0xFF, 0xFF, 0xFF}) + "only a few bytes", 65536);
    WireChannel channel(in);
    EXPECT_THROW(channel.readBlock(56), PeerClosedError);
    EXPECT_LE(in.largestRead, 65536u);
}

TEST(WireBlockTest, WritesLengthThenBytes) {
    MemoryStream out;
    const std::string payload = "xyz";
    WireChannel(out).writeBlock(std::as_bytes(std::span(payload.data(), payload.size())));
    EXPECT_EQ(out.output, bytes({0, 0, 0, 3}) + "xyz");
}

TEST(WireListTest, DoublesLeadingDotsAndEndsWithDotLine) {
    MemoryStream out;
    // The dot of ".B" is doubled so that an item can't be taken for the lone dot that ends the
    // list. An empty item is still sent, as a bare CRLF.
    WireChannel(out).writeDotTerminatedList({"", "A", ".B"});
    EXPECT_EQ(out.output, "\r\nA\r\n..B\r\n.\r\n");

    MemoryStream empty;
    WireChannel(empty).writeDotTerminatedList({""});
    EXPECT_EQ(empty.output, "\r\n.\r\n");
}

TEST(WireFileTest, SendsTheWholeFileAndReceivesInPieces) {
    const auto path = std::filesystem::temp_directory_path() / "norvane_wire_test.bin";
    std::string content(300'000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) {
        // Since 7 is odd, the low byte runs through all 256 values before it repeats, so zero, CR
        // and LF bytes are covered too.
        content[i] = static_cast<char>(i * 7);
    }
    std::ofstream(path, std::ios::binary) << content;

    MemoryStream out;
    WireChannel(out).writeRawFile(path);
    EXPECT_EQ(out.output, content);
    std::filesystem::remove(path);

    // 300000 is no multiple of 65536, so the end of the file and "tail" can share a piece; the
    // callback may get only the file's part.
    MemoryStream in(content + "tail", 65536);
    WireChannel channel(in);
    std::string received;
    channel.readRawFile(
        static_cast<std::int64_t>(content.size()), [&received](std::span<const std::byte> piece) {
            received.append(reinterpret_cast<const char*>(piece.data()), piece.size());
        });
    EXPECT_EQ(received, content);
    EXPECT_EQ(channel.readRawText(4), "tail");
}

TEST(WireFileTest, MissingFileIsAFailure) {
    MemoryStream out;
    EXPECT_THROW(WireChannel(out).writeRawFile("/nonexistent/norvane/temp.bmp"), LocalFileError);
    // A file that can't be opened must fail before any byte goes out, or the peer would take part
    // of a reply for a whole one.
    EXPECT_TRUE(out.output.empty());
}

TEST(WireErrorTest, PeerClosingMidIntegerIsReported) {
    MemoryStream in(bytes({0, 0}));
    EXPECT_THROW(WireChannel(in).readInteger(), PeerClosedError);
}

}  // namespace
}  // namespace norvane
