/*
 * Checks that a single page id and a comma-separated list of ids are parsed strictly: malformed
 * text gives no value at all, never a partial result.
 */
#include "server/web/page_ids.h"

#include <gtest/gtest.h>

namespace norvane::server::web {
namespace {

using Ids = std::vector<std::uint64_t>;

TEST(PageIds, AnIdIsDigitsOnly) {
    EXPECT_EQ(pageIdOf("7"), 7U);
    EXPECT_EQ(pageIdOf("007"), 7U);
    EXPECT_EQ(pageIdOf("999999999999999"), 999999999999999U);
    // Sixteen nines are one digit more than the longest id accepted above; signs, blanks, hex and
    // exponents must fail rather than be read up to the odd character.
    for (const char* bad : {"", "-1", "+1", "1 ", " 1", "0x1", "1e3", "9999999999999999"}) {
        EXPECT_FALSE(pageIdOf(bad).has_value()) << bad;
    }
}

TEST(PageIds, AListNamesEachPageOnceAndNoMoreThanThereAre) {
    const struct {
        const char* text;
        std::optional<Ids> ids;
    } cases[] = {
        {"3,1,2", Ids{3, 1, 2}},   {"5", Ids{5}},
        {"1,2,3,4", std::nullopt},  // more than the three pages
        {"1,1,2", std::nullopt},   {"1,2,", std::nullopt},
        {",1,2", std::nullopt},    {"1,,2", std::nullopt},
        {"1,2,x", std::nullopt},   {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pageIdList(c.text, 3), c.ids) << c.text;
    }
}

}  // namespace
}  // namespace norvane::server::web
