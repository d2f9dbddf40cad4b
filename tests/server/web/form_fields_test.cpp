/*
 * Pins down how a form body becomes a map of names to values, and when it is refused as a whole,
 * giving no map at all. Plus signs and percent escapes are decoded, and empty parts between
 * ampersands are skipped. The last test covers the strict reading of small whole numbers from
 * text.
 */
#include "server/web/form_fields.h"

#include <gtest/gtest.h>

namespace norvane::server::web {
namespace {

using Fields = std::map<std::string, std::string>;

TEST(FormFields, ReadsWhatBrowsersSendAndRefusesWhatTheyDoNot) {
    const struct {
        std::string text;
        std::optional<Fields> fields;
    } cases[] = {
        {"", Fields{}},
        {"a=1&b=x+y", Fields{{"a", "1"}, {"b", "x y"}}},
        {"name=%D0%A1%26%3D", Fields{{"name", "\xD0\xA1&="}}},
        {"flag&&a=", Fields{{"flag", ""}, {"a", ""}}},
        // The first of a name counts: a second cannot override what was checked.
        {"a=1&a=2", Fields{{"a", "1"}}},
        {"a=%2", std::nullopt},
        {"a=%zz", std::nullopt},
        {"a=%", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseFormFields(c.text), c.fields) << c.text;
    }
}

TEST(FormFields, BoundsTheFieldsAPeerMaySend) {
    // Builds f0=1& to f32=1&, 33 fields. The default limit refuses them, while a limit of 33 takes
    // them, so the limit is inclusive and the ampersand at the end adds no field.
    std::string many;
    for (int i = 0; i < 33; ++i) {
        many += "f" + std::to_string(i) + "=1&";
    }
    EXPECT_FALSE(parseFormFields(many));
    EXPECT_TRUE(parseFormFields(many, 33));
}

TEST(FormFields, SmallNumbersAreWholeAndBounded) {
    const struct {
        const char* text;
        // No value means refused: 999999 still passes and 1000000 does not, and a sign, a space, a
        // fraction or a hex prefix is not skipped over.
        std::optional<int> value;
    } cases[] = {
        {"0", 0},
        {"300", 300},
        {"999999", 999999},
        {"1000000", std::nullopt},
        {"", std::nullopt},
        {"-1", std::nullopt},
        {"1.5", std::nullopt},
        {" 1", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(smallNumber(c.text), c.value) << c.text;
    }
}

}  // namespace
}  // namespace norvane::server::web
