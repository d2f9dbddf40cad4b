/*
 * Feeds encoded parameter blocks through an in-memory stream and checks what one exchange
 * produces: the integers sent back, the calls made on a fake scanner and the lines logged. The
 * scanner and the record belong to the fixture, so several exchanges in one test behave like
 * successive exchanges of one session. The last test covers the number formatting on its own.
 */
#include "server/command/scan_parameter_block.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/wire_error.h"
#include "tests/common/memory_stream.h"
#include "tests/fakes/fake_scanner.h"
#include "tests/server/command/client_script.h"

namespace norvane::server {
namespace {

using norvane::testing::ClientScript;
using norvane::testing::encodeRecord;
using norvane::testing::FakeScanner;
using norvane::testing::letterAt300;
using norvane::testing::MemoryStream;
using protocol::ScanParameters;
using ::testing::ElementsAre;

struct Exchange {
    std::optional<AreaSize> area;
    std::vector<std::int32_t> replies;
    std::vector<std::string> log;
};

class ParamsExchangeTest : public ::testing::Test {
  protected:
    // Runs one C_Params exchange on `input` (the block and whatever follows it) and decodes the
    // replies as wire integers.
    Exchange run(const std::string& input) {
        Exchange result;
        MemoryStream stream(input);
        WireChannel channel(stream);
        result.area = RunParamsExchange(
            channel, scanner, [&result](std::string_view text) { result.log.emplace_back(text); },
            record);
        MemoryStream replies(stream.output);
        WireChannel reader(replies);
        // Each wire integer takes four bytes, so 12 bytes of output are read back as three
        // replies. Counting first keeps the reader from running past the end of the output.
        for (std::size_t count = stream.output.size() / 4; count > 0; --count) {
            result.replies.push_back(reader.readInteger());
        }
        return result;
    }
    std::string blockOf(const ScanParameters& p) {
        return ClientScript().block(encodeRecord(p)).bytes();
    }

    FakeScanner scanner;
    // Kept across run() calls within a test, because a block shorter than the record relies on the
    // values left by the one before it.
    ScanParameterRecord record;
};

TEST_F(ParamsExchangeTest, AppliesEverySettingInOrderAndRepliesTheAreaInFixedPoint) {
    const auto result = run(blockOf(letterAt300()));

    // The leading 1 announces an area; width and height follow in units of 1/100,000,000, so 8.5
    // becomes 850000000.
    EXPECT_THAT(result.replies, ElementsAre(1, 850000000, 1100000000));
    ASSERT_TRUE(result.area);
    EXPECT_DOUBLE_EQ(result.area->width, 8.5);
    EXPECT_DOUBLE_EQ(result.area->height, 11.0);
    EXPECT_THAT(scanner.calls,
                ElementsAre("setFeeder 0", "setMultiTransfer 1", "setDuplex 0", "setPixelType 2",
                            "setResolution 300", "setContrast 20", "setBrightness -10",
                            "setTransferCount 1", "setAutoScan 0", "setPaperSize 3",
                            "setScanArea 0 0 8.5 11"));
    EXPECT_THAT(result.log,
                ElementsAre("Feeder: \t0", "MultiTransfer: \t1", "Duplex: \t0", "Pixeltype: \t2",
                            "Resolution: \t300", "Contrast: \t20", "Brightness: \t-10",
                            "XferCount: \t1", "AutoScan: \t0", "PaperSize: \t3"));
}

TEST_F(ParamsExchangeTest, OnlyTheFarEdgesAreComparedWithThePhysicalSize) {
    struct Case {
        const char* name;
        float left, top, right, bottom;
        double physicalWidth, physicalHeight;
        std::int32_t width, height;
        bool surface;  // the area was replaced by the whole surface
    };
    // Only right and bottom decide whether the surface replaces the area: 8.5 exceeds a width of
    // 8.0, so both sides become the surface's. Otherwise the reply is right minus left and bottom
    // minus top, even when negative: 2 - 5 gives -300000000. The product is truncated, as 8.5 -
    // 0.3F is about 8.199999988 and replies 819999998, and clamped to 32 bits, so 25.0, which
    // would be 2500000000, replies 2147483647.
    const Case cases[] = {
        {"fits", 0, 0, 8.5F, 11, 8.5, 11.69, 850000000, 1100000000, false},
        {"too wide", 0, 0, 8.5F, 11, 8.0, 11.69, 800000000, 1169000000, true},
        {"too long", 1, 1, 8, 12, 8.5, 11.69, 850000000, 1169000000, true},
        {"left greater than right", 5, 0, 2, 3, 8.5, 11.69, -300000000, 300000000, false},
        {"left beyond the surface", 9, 0, 2, 3, 8.5, 11.69, -700000000, 300000000, false},
        {"single-precision difference", 0.3F, 0, 8.5F, 11, 8.5, 11.69, 819999998, 1100000000,
         false},
        {"beyond the fixed-point range", 0, 0, 30, 40, 25.0, 50.0, 2147483647, 2147483647, true},
        {"below the fixed-point range", 30, 40, 0, 0, 25.0, 50.0, -2147483647 - 1, -2147483647 - 1,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fake drops the calls of the case before, which the count of setScanArea calls
        // below depends on. The record needs no reset, since each block here covers all of it.
        scanner = FakeScanner();
        scanner.physicalWidth = c.physicalWidth;
        scanner.physicalHeight = c.physicalHeight;
        auto p = letterAt300();
        p.left = c.left;
        p.top = c.top;
        p.right = c.right;
        p.bottom = c.bottom;

        const auto result = run(blockOf(p));

        EXPECT_THAT(result.replies, ElementsAre(1, c.width, c.height));
        const auto areas = scanner.callsStartingWith("setScanArea");
        EXPECT_EQ(areas.size(), c.surface ? 2U : 1U);
        if (c.surface) {
            EXPECT_DOUBLE_EQ(result.area->width, c.physicalWidth);
            EXPECT_DOUBLE_EQ(result.area->height, c.physicalHeight);
        }
    }
}

TEST_F(ParamsExchangeTest, EmptyFeederAnswersZeroAloneAfterEverySettingWasSent) {
    auto p = letterAt300();
    p.feeder = 1;
    scanner.feederSensorLoaded = false;

    const auto result = run(blockOf(p));

    // An empty feeder is reported by a lone 0 with no width or height behind it, so a client must
    // look at the first integer before it waits for more.
    EXPECT_THAT(result.replies, ElementsAre(0));
    EXPECT_FALSE(result.area);
    EXPECT_EQ(result.log.back(), "Feeder is not loaded...");
    EXPECT_THAT(scanner.callsStartingWith("setScanArea"), ElementsAre("setScanArea 0 0 8.5 11"));
    EXPECT_THAT(scanner.callsStartingWith("feederLoaded"), ElementsAre("feederLoaded"));

    scanner.feederSensorLoaded = true;
    EXPECT_THAT(run(blockOf(p)).replies, ElementsAre(1, 850000000, 1100000000));
}

TEST_F(ParamsExchangeTest, FeederSensorIsNotAskedWhenTheFeederIsOff) {
    run(blockOf(letterAt300()));
    EXPECT_TRUE(scanner.callsStartingWith("feederLoaded").empty());
}

TEST_F(ParamsExchangeTest, BlocksShorterThanTheRecordChangeOnlyItsLeadingBytes) {
    run(blockOf(letterAt300()));

    // Edges and resolution only: 2 x 3 at 150 dpi.
    auto smaller = letterAt300();
    smaller.right = 2;
    smaller.bottom = 3;
    smaller.resolution = 150;
    smaller.contrast = 99;
    scanner.calls.clear();
    // Twenty bytes hold five four-byte values, the four edges and the resolution. The changed
    // contrast of 99 lies past the cut, so the scanner still gets the 20 from the first exchange.
    const auto twenty = run(ClientScript().block(encodeRecord(smaller).substr(0, 20)).bytes());
    EXPECT_THAT(twenty.replies, ElementsAre(1, 200000000, 300000000));
    EXPECT_THAT(scanner.callsStartingWith("setContrast"), ElementsAre("setContrast 20"));
    EXPECT_THAT(scanner.callsStartingWith("setResolution"), ElementsAre("setResolution 150"));

    // Nothing at all: the same settings are applied again.
    const auto before = scanner.calls;
    scanner.calls.clear();
    const auto empty = run(ClientScript().block("").bytes());
    EXPECT_EQ(scanner.calls, before);
    EXPECT_THAT(empty.replies, ElementsAre(1, 200000000, 300000000));

    // A negative length is an empty block too.
    scanner.calls.clear();
    EXPECT_THAT(run(ClientScript().integer(-5).bytes()).replies,
                ElementsAre(1, 200000000, 300000000));
    EXPECT_EQ(scanner.calls, before);
}

TEST_F(ParamsExchangeTest, BytesPastTheRecordAreReadAndIgnored) {
    // The announced length includes the four bytes of "tail". Were they left unread, the next
    // readInteger() would return them instead of 999 and the messages after it would be out of
    // step.
    const std::string input =
        ClientScript().block(encodeRecord(letterAt300()) + "tail").integer(999).bytes();
    MemoryStream stream(input);
    WireChannel channel(stream);
    RunParamsExchange(
        channel, scanner, [](std::string_view) {}, record);

    EXPECT_EQ(record.fields().resolution, 300.0F);
    EXPECT_EQ(channel.readInteger(), 999);
}

TEST_F(ParamsExchangeTest, PeerAnnouncingAHugeBlockAndClosingLeavesTheRecordAlone) {
    run(blockOf(letterAt300()));
    auto other = letterAt300();
    other.resolution = 600;

    // The whole new record does arrive, but the block announces 0x7FFFFFFF bytes and the stream
    // ends long before that. The resolution must stay at 300 rather than 600, so an incomplete
    // block may not touch the record.
    MemoryStream stream(ClientScript().integer(0x7FFFFFFF).raw(encodeRecord(other)).bytes(), 4096);
    WireChannel channel(stream);
    EXPECT_THROW(RunParamsExchange(
                     channel, scanner, [](std::string_view) {}, record),
                 PeerClosedError);
    EXPECT_EQ(record.fields().resolution, 300.0F);
}

TEST(FormatGeneralTest, WritesUpTo15SignificantDigits) {
    struct Case {
        double value;
        const char* text;
    };
    // 0.1F widened to double shows its single-precision error within 15 digits, negative zero
    // loses its sign, and exponents carry neither a plus sign nor padding. Plain notation still
    // holds at 0.0001 but gives way at 0.00001, written 1E-5.
    const Case cases[] = {
        {300, "300"},
        {150.5, "150.5"},
        {0.1F, "0.100000001490116"},
        {-0.0, "0"},
        {1e20, "1E20"},
        {0.00001, "1E-5"},
        {0.0001, "0.0001"},
        {123456789012345.0, "123456789012345"},
        {std::numeric_limits<double>::quiet_NaN(), "NAN"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(formatGeneral(value), text);
    }
}

}  // namespace
}  // namespace norvane::server
