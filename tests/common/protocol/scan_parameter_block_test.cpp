/*
 * Pins down the byte form of scan parameters and the conversion of lengths to fixed-point
 * integers. A sample whose fields all differ is encoded, rendered as hex and compared with a
 * literal written out by hand, then decoded again and compared field by field. The literal matters
 * because a round trip alone would still pass if encoder and decoder shared the same wrong order.
 */
#include "common/protocol/scan_parameter_block.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace norvane::protocol {
namespace {

// Every field distinct, the reals with bit patterns easy to tell apart.
ScanParameters distinctFields() {
    ScanParameters p;
    p.left = 1.0F;       // 3F800000
    p.top = -2.0F;       // C0000000
    p.right = 8.5F;      // 41080000
    p.bottom = 11.0F;    // 41300000
    p.resolution = 300;  // 43960000
    p.feeder = 1;
    p.transferCount = -1;
    // Four different bytes make the byte order visible: little-endian gives 04030201, where
    // big-endian would give 01020304.
    p.duplex = 0x01020304;
    p.multiTransfer = 4;
    p.paperSize = 5;
    p.autoScan = 6;
    p.brightness = -10;
    p.contrast = 20;
    p.pixelType = 2;
    return p;
}

// Two digits per byte, high half first, in storage order: the byte 0xf6 becomes "f6", so -10 reads
// f6ffffff.
std::string hexOf(const ScanParameterBytes& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const std::byte b : bytes) {
        const auto value = std::to_integer<unsigned>(b);
        hex += kDigits[value >> 4];
        hex += kDigits[value & 0xF];
    }
    return hex;
}

// The layout as a client lays it out: fourteen little-endian words, the five reals first.
TEST(ScanParameterBlockTest, FieldsLieInTheirOrderAsLittleEndianWords) {
    const ScanParameterBytes bytes = encodeScanParameters(distinctFields());
    EXPECT_EQ(hexOf(bytes),
              "0000803f"
              "000000c0"
              "00000841"
              "00003041"
              "00009643"
              "01000000"
              "ffffffff"
              "04030201"
              "04000000"
              "05000000"
              "06000000"
              "f6ffffff"
              "14000000"
              "02000000");

    // Exact comparison of the reals is sound here, since each sample value is representable in
    // binary without rounding.
    const ScanParameters read = decodeScanParameters(bytes);
    const ScanParameters expected = distinctFields();
    EXPECT_EQ(read.left, expected.left);
    EXPECT_EQ(read.top, expected.top);
    EXPECT_EQ(read.right, expected.right);
    EXPECT_EQ(read.bottom, expected.bottom);
    EXPECT_EQ(read.resolution, expected.resolution);
    EXPECT_EQ(read.feeder, expected.feeder);
    EXPECT_EQ(read.transferCount, expected.transferCount);
    EXPECT_EQ(read.duplex, expected.duplex);
    EXPECT_EQ(read.multiTransfer, expected.multiTransfer);
    EXPECT_EQ(read.paperSize, expected.paperSize);
    EXPECT_EQ(read.autoScan, expected.autoScan);
    EXPECT_EQ(read.brightness, expected.brightness);
    EXPECT_EQ(read.contrast, expected.contrast);
    EXPECT_EQ(read.pixelType, expected.pixelType);
}

// Truncation goes toward zero on both sides: 0.123456789 scales to 12345678.9 and gives 12345678,
// its negative -12345678. Values beyond the 32-bit range, infinity included, stop at the nearest
// limit, and NaN gives 0.
TEST(FixedPointLengthTest, ScalesByTenToTheEighthTruncatesAndClamps) {
    struct Case {
        double length;
        std::int32_t wire;
    };
    const Case cases[] = {
        {8.5, 850000000},
        {11.0, 1100000000},
        {0.123456789, 12345678},
        {-0.123456789, -12345678},
        {21.47483647, 2147483647},
        {21.47483648, 2147483647},
        {1e30, 2147483647},
        {-21.47483648, -2147483647 - 1},
        {-1e30, -2147483647 - 1},
        {std::numeric_limits<double>::infinity(), 2147483647},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto& [length, wire] : cases) {
        EXPECT_EQ(fixedPointLength(length), wire) << length;
    }
}

}  // namespace
}  // namespace norvane::protocol
