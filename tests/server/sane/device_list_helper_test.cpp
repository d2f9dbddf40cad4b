#include "server/sane/device_list_helper.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

// SANE's own `test` backend, chosen by the SANE_CONFIG_DIR of the test environment.
namespace norvane::server {
namespace {

TEST(DeviceListHelper, PrintsEveryDeviceNameOnALine) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(printSaneDeviceNames(out), 0);
    std::rewind(out);
    std::string text;
    for (int c; (c = std::fgetc(out)) != EOF;) {
        text += static_cast<char>(c);
    }
    std::fclose(out);
    EXPECT_EQ(text, "test:0\ntest:1\n");
}

// The server's side reads what the helper prints, and a helper that fails or cannot run gives
// nothing rather than an empty list.
TEST(DeviceListHelper, ReadsTheNamesOnlyOfAHelperThatSucceeds) {
    const std::pair<const char*, std::optional<std::vector<std::string>>> cases[] = {
        {"/bin/echo", std::vector<std::string>{std::string(kListDevicesOption)}},
        {"/bin/true", std::vector<std::string>{}},
        {"/bin/false", std::nullopt},
        {"/nonexistent/program", std::nullopt},
    };
    for (const auto& [program, names] : cases) {
        EXPECT_EQ(listDevicesThroughHelper(program), names) << program;
    }
}

}  // namespace
}  // namespace norvane::server
