/*
 * Checks byteRangeOf() against a table of Range headers and page sizes, where both ends of an
 * expected range are included.
 */
#include "server/escl/byte_range.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace norvane::server::escl {
namespace {

// What a client resuming a page asks for, and what no page can give.
TEST(ByteRangeTest, OneRangeOfTheBytesThatExist) {
    // An end past the page is cut to its last byte: 15-100 of 20 gives 15 to 19. A suffix counts
    // from the end: -4 of 20 starts at 20 - 4 = 16. A start at the size or beyond, an empty page
    // and several ranges at once give none.
    const struct {
        const char* header;
        std::uint64_t size;
        std::optional<ByteRange> range;
    } cases[] = {
        {"bytes=0-9", 20, ByteRange{0, 9}},   {"bytes=4-6", 20, ByteRange{4, 6}},
        {"bytes=10-", 20, ByteRange{10, 19}}, {"bytes=15-100", 20, ByteRange{15, 19}},
        {"bytes=-4", 20, ByteRange{16, 19}},  {"bytes=-100", 20, ByteRange{0, 19}},
        {"bytes=20-", 20, std::nullopt},      {"bytes=6-4", 20, std::nullopt},
        {"bytes=-0", 20, std::nullopt},       {"bytes=0-1,4-5", 20, std::nullopt},
        {"bytes=-", 20, std::nullopt},        {"bytes=1234567890123456789-", 20, std::nullopt},
        {"items=0-4", 20, std::nullopt},      {"bytes=0-0", 0, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(byteRangeOf(c.header, c.size), c.range) << c.header << " of " << c.size;
    }
}

}  // namespace
}  // namespace norvane::server::escl
