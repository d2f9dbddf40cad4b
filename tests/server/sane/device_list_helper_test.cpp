#include "server/sane/device_list_helper.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "tests/eventually.h"

// SANE's own `test` backend, chosen by the SANE_CONFIG_DIR of the test environment.
namespace norvane::server {
namespace {

using namespace std::chrono_literals;
using Names = std::optional<std::vector<ListedSource>>;

std::string textOf(std::FILE* file) {
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;) {
        text += static_cast<char>(c);
    }
    return text;
}

TEST(DeviceListHelper, AnswersEveryRequestWithTheDevices) {
    std::FILE* in = std::tmpfile();
    std::FILE* out = std::tmpfile();
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    std::fputs("\n\n", in);
    std::rewind(in);
    EXPECT_EQ(serveSaneDeviceLists(in, out), 0);
    const std::string list =
        "ok\ntest:0\tNoname\tfrontend-tester\ntest:1\tNoname\tfrontend-tester\n\n";
    EXPECT_EQ(textOf(out), list + list);
    std::fclose(in);
    std::fclose(out);
}

DeviceListHelper shellHelper(const std::string& script) {
    return DeviceListHelper({"/bin/sh", "-c", script});
}

// The server's side reads the devices of a helper that succeeds, with maker and model where a
// line has them; a helper that fails, ends or cannot run gives nothing rather than an empty list,
// and one that ended is started again.
TEST(DeviceListHelper, ReadsTheDevicesOnlyOfAHelperThatSucceeds) {
    const std::vector<ListedSource> two{{"a", "Fujitsu", "fi-7160"}, {"b:c", "", ""}};
    const std::vector<ListedSource> one{{"a", "", ""}};
    const std::pair<std::string, std::vector<Names>> cases[] = {
        {"while read r; do printf 'ok\\na\\tFujitsu\\tfi-7160\\nb:c\\n\\n'; done", {two, two}},
        {"while read r; do printf 'ok\\n\\n'; done", {std::vector<ListedSource>{}}},
        {"while read r; do printf 'failed\\n\\n'; done", {std::nullopt, std::nullopt}},
        {"read r; printf 'ok\\na\\n\\n'", {one, std::nullopt, one}},
        {"read r; printf 'ok\\na\\n'", {std::nullopt}},
        {"exit 0", {std::nullopt}},
    };
    for (const auto& [script, replies] : cases) {
        DeviceListHelper helper = shellHelper(script);
        for (const Names& reply : replies) {
            EXPECT_EQ(helper.listDevices(), reply) << script;
        }
    }
    EXPECT_EQ(DeviceListHelper({"/nonexistent/program"}).listDevices(), std::nullopt);
}

// A backend may take long: a stop ends the helper instead of waiting for its list.
TEST(DeviceListHelper, StopEndsAHelperThatDoesNotAnswer) {
    // The helper notes that it has the request, and never answers it.
    const std::filesystem::path asked = std::filesystem::temp_directory_path() /
                                        ("norvane-device-list-asked-" + std::to_string(::getpid()));
    std::filesystem::remove(asked);
    DeviceListHelper helper = shellHelper("read r; : > '" + asked.string() + "'; exec sleep 600");
    std::stop_source stop;
    auto list =
        std::async(std::launch::async, [&] { return helper.listDevices(stop.get_token()); });
    EXPECT_TRUE(testing::eventually([&] { return std::filesystem::exists(asked); }));
    std::filesystem::remove(asked);
    EXPECT_EQ(list.wait_for(0s), std::future_status::timeout);
    stop.request_stop();
    // The limit only keeps a broken build from hanging.
    ASSERT_EQ(list.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(list.get(), std::nullopt);
}

}  // namespace
}  // namespace norvane::server
