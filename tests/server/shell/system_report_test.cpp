/*
 * Tests the expansion of %NAME% references against the process environment, and the system report,
 * which hands its entries one at a time to a callback that collects them here. Environment changes
 * last for the whole process, so each report test first sets or clears the variables its exact
 * expectations rest on.
 */
#include "server/shell/system_report.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace norvane::server {
namespace {

TEST(ExpandEnvironmentStringsTest, SetVariablesExpandOthersStayAsWritten) {
    ::setenv("NORVANE_SET", "value", 1);
    ::unsetenv("NORVANE_UNSET");
    // A reference to an unset variable keeps both of its percent signs, and the search goes on
    // behind them: in the third case the second reference still becomes "value".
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
    ASSERT_EQ(entries.size(), 10u);
    // Zero-filled and passed one byte short, so the name stays terminated even if it is cut.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    EXPECT_EQ(entries[0], std::string("Computer:  ") + host);
    EXPECT_TRUE(entries[1].starts_with("User:  ")) << entries[1];
    EXPECT_EQ(entries[2], "System directory:  ");
    EXPECT_EQ(entries[3], "Windows directory:  ");
    EXPECT_EQ(entries[4], "Environment Strings:");
    EXPECT_EQ(entries[5], "OS=Linux ");
    EXPECT_EQ(entries[6], "INCLUDE=%INCLUDE%");
    EXPECT_TRUE(entries[7].starts_with("CLASSPATH="));
    EXPECT_TRUE(entries[8].starts_with("ComSpec="));
    EXPECT_TRUE(entries[9].starts_with("Operation system: Linux ")) << entries[9];
}

// Without Windows' own variables the report says what the system is, never "%OS%".
TEST(WriteSystemReportTest, OsAndComSpecUnsetReportTheSystemAndItsShell) {
    ::unsetenv("OS");
    ::unsetenv("ComSpec");
    ::setenv("SHELL", "/bin/zsh", 1);
    std::vector<std::string> entries;
    WriteSystemReport([&entries](std::string_view text) { entries.emplace_back(text); });
    ASSERT_EQ(entries.size(), 10u);
    EXPECT_EQ(entries[5].find('%'), std::string::npos) << entries[5];
    // "OS=" and the trailing blank make four characters, so a longer entry has a system name
    // between them.
    EXPECT_TRUE(entries[5].starts_with("OS=") && entries[5].size() > 4) << entries[5];
    EXPECT_TRUE(entries[5].ends_with(" ")) << "the trailing blank is kept";
    std::ifstream release("/etc/os-release");
    std::string line;
    while (std::getline(release, line)) {
        if (line.starts_with("PRETTY_NAME=")) {
            // PRETTY_NAME= is 12 characters long and a quote follows, so position 13 starts the
            // name; its first six characters are enough to recognise it.
            EXPECT_NE(entries[5].find(line.substr(13, 6)), std::string::npos) << entries[5];
        }
    }
    EXPECT_EQ(entries[8], "ComSpec=/bin/zsh");
}

}  // namespace
}  // namespace norvane::server
