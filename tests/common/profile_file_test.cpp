/*
 * Tests on plain strings the steps for adding a log entry: which keys count as numbered messages,
 * where a section's next line goes, and which text to insert there. The result of
 * findProfileSection() is handed to profileKeyLines() together with the same text, since its
 * position refers to that text.
 */
#include "common/profile_file.h"

#include <gtest/gtest.h>

namespace norvane {
namespace {

TEST(MessageKeyNumberTest, AcceptsOnlyMessageAndADecimalWithoutLeadingZeros) {
    const std::pair<std::string, std::optional<std::uint32_t>> cases[] = {
        {"Message1", 1},           {"message12", 12},           {"MESSAGE7", 7},
        {"Message", std::nullopt}, {"Message01", std::nullopt}, {"Message1a", std::nullopt},
        {"Msg1", std::nullopt},    {"Message-1", std::nullopt},
    };
    for (const auto& [key, number] : cases) {
        EXPECT_EQ(messageKeyNumber(key), number) << key;
    }
}

TEST(ProfileSectionTest, FindsTheDaysKeysAndWhereTheNextGoes) {
    const std::string text =
        "[12/12/26]\r\nMessage1=old\r\n"
        "[12/13/26]\r\nMessage1=a\r\n message3 = b=c\r\n\r\n"
        "[other]\r\nMessage2=x\r\n";
    const auto section = findProfileSection(text, "12/13/26");
    EXPECT_TRUE(section.found);
    // The key " message3 " counts despite its blanks and lower case; Message2 belongs to another
    // section and does not.
    EXPECT_EQ(section.messageNumbers, (std::set<std::uint32_t>{1, 3}));
    EXPECT_EQ(text.substr(section.insertAt, 2), "\r\n") << "after the last key, before the blank";

    const auto missing = findProfileSection(text, "12/14/26");
    EXPECT_FALSE(missing.found);
    EXPECT_EQ(missing.insertAt, text.size());
}

TEST(ProfileKeyLinesTest, AddsHeaderOnlyForANewSectionAndMendsAMissingLineEnd) {
    const std::string text = "[a]\r\nMessage1=x";
    const auto existing = findProfileSection(text, "a");
    // The last line has no line end, so the inserted text begins with one; otherwise both keys
    // would share a line.
    EXPECT_EQ(profileKeyLines(existing, text, "a", "Message2", "y"), "\r\nMessage2=y\r\n");

    const auto fresh = findProfileSection("", "b");
    EXPECT_EQ(profileKeyLines(fresh, "", "b", "Message1", "t\t= "), "[b]\r\nMessage1=t\t= \r\n");
}

}  // namespace
}  // namespace norvane
