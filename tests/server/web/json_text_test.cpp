/*
 * Checks that a device name becomes one quoted JSON string, whatever quotes, control characters or
 * script end tags it holds, with UTF-8 letters kept as they are.
 */
#include "server/web/json_text.h"

#include <gtest/gtest.h>

namespace norvane::server::web {
namespace {

TEST(JsonText, NoDeviceNameEndsTheStringOrThePage) {
    // The NUL case passes its length of 5, since a string made from the bare literal would end
    // after "nul".
    const struct {
        std::string text;
        std::string json;
    } cases[] = {
        {"Flatbed 300", "\"Flatbed 300\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line\nbreak\ttab", "\"line\\nbreak\\ttab\""},
        {std::string("nul\0x", 5), "\"nul\\u0000x\""},
        {"</script>", "\"\\u003c/script>\""},
        {"Сканер", "\"Сканер\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(jsonQuoted(c.text), c.json);
    }
}

}  // namespace
}  // namespace norvane::server::web
