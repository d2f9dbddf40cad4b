#include "server/web/web_answers.h"

#include <gtest/gtest.h>

namespace norvane::server::web {
namespace {

// Device names come from drivers: no byte of one ends the JSON early, and bytes that are no UTF-8
// still give a document a browser parses.
TEST(WebAnswers, NoDeviceNameBreaksTheJson) {
    const struct {
        std::string text;
        std::string json;
    } cases[] = {
        {"Flatbed 300", "\"Flatbed 300\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line\nbreak\ttab", "\"line\\nbreak\\ttab\""},
        {std::string("nul\0x", 5), "\"nul\\u0000x\""},
        {"Сканер", "\"Сканер\""},
        {"Scanner \xC0\xFF 2", "\"Scanner \xEF\xBF\xBD\xEF\xBF\xBD 2\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(jsonText(c.text), c.json);
    }
    const http::HttpResponse answer = json(200, {{"name", "\xFF"}});
    EXPECT_EQ(answer.body, "{\"name\":\"\xEF\xBF\xBD\"}");
    EXPECT_EQ(answer.contentType, "application/json");
}

}  // namespace
}  // namespace norvane::server::web
