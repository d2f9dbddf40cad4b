/*
 * Checks how %NAME% references are expanded from the process environment, and which ten entries a
 * system report hands out in which order. The report arrives piece by piece through a callback,
 * which the second test gathers into a vector. Both tests change the environment of the test
 * process and leave it so, which is why each sets or unsets the names it relies on first.
 */
#include "server/shell/system_report.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace norvane::server {
namespace {

TEST(ExpandEnvironmentStringsTest, SetVariablesExpandOthersStayAsWritten) {
    ::setenv("NORVANE_SET", "value", 1);
    ::unsetenv("NORVANE_UNSET");
    const std::pair<std::string, std::string> cases[] = {
        {"OS=%NORVANE_SET% ", "OS=value "},
        {"INCLUDE=%NORVANE_UNSET%", "INCLUDE=%NORVANE_UNSET%"},
        {"%NORVANE_UNSET%%NORVANE_SET%", "%NORVANE_UNSET%value"},
        {"100% sure", "100% sure"},
        {"%%", "%%"},
    };
    for (const auto& [text, expanded] : cases) {
        EXPECT_EQ(expandEnvironmentStrings(text), expanded) << text;
    }
}

TEST(WriteSystemReportTest, WritesTenEntriesInOrder) {
    ::setenv("OS", "Linux", 1);
    ::unsetenv("INCLUDE");
    std::vector<std::string> entries;
    WriteSystemReport([&entries](std::string_view text) { entries.emplace_back(text); });
    // Stops the test on any other count, because the checks below index up to entries[9].
    ASSERT_EQ(entries.size(), 10u);
    // The zeroed last byte, left out of the size passed on, ends the string even if a long host
    // name is cut off.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    EXPECT_EQ(entries[0], std::string("Computer:  ") + host);
    EXPECT_TRUE(entries[1].starts_with("User:  ")) << entries[1];
    EXPECT_EQ(entries[2], "System directory:  ");
    EXPECT_EQ(entries[3], "Windows directory:  ");
    EXPECT_EQ(entries[4], "Environment Strings:");
    EXPECT_EQ(entries[5], "OS=Linux ");
    // INCLUDE was unset above, so the reference stays as written instead of becoming empty.
    EXPECT_EQ(entries[6], "INCLUDE=%INCLUDE%");
    EXPECT_TRUE(entries[7].starts_with("CLASSPATH="));
    EXPECT_TRUE(entries[8].starts_with("ComSpec="));
    EXPECT_TRUE(entries[9].starts_with("Operation system: Linux ")) << entries[9];
}

}  // namespace
}  // namespace norvane::server
