#include "server/http/request_parser.h"

#include <gtest/gtest.h>

#include <boost/asio/buffer.hpp>
#include <string>

namespace norvane::server::http {
namespace {

struct Parsed {
    bool done = false;
    RequestParser::Fault fault = RequestParser::Fault::None;
    HttpRequest request;
};

Parsed parse(const std::string& bytes, std::size_t maxFields) {
    RequestParser parser(4096, maxFields, 4096);
    boost::beast::error_code error;
    parser.put(boost::asio::buffer(bytes), error);
    return {parser.is_done() && !error, parser.fault(), parser.request()};
}

// The host of an absolute target takes the Host header's place, and counts against the cap on
// fields as the field it becomes: one Host whatever the request sent, never a field past the cap.
TEST(RequestParserTest, AnAbsoluteTargetsHostTakesTheHostFieldsPlaceUnderTheCap) {
    const struct {
        const char* what;
        std::string fields;
        bool done;
    } cases[] = {
        {"a Host besides", "Host: evil.test\r\nA: 1\r\nB: 2\r\n", true},
        {"two Hosts besides", "Host: a\r\nhost: b\r\nA: 1\r\nB: 2\r\n", true},
        {"no Host, fields up to the cap", "A: 1\r\nB: 2\r\nC: 3\r\n", true},
        {"no Host, one field too many", "A: 1\r\nB: 2\r\nC: 3\r\nD: 4\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Parsed parsed =
            parse("GET http://scanner.lan:8910/eSCL HTTP/1.1\r\n" + c.fields + "\r\n", 4);
        EXPECT_EQ(parsed.done, c.done);
        if (!c.done) {
            EXPECT_EQ(parsed.fault, RequestParser::Fault::TooManyFields);
            continue;
        }
        EXPECT_EQ(parsed.request.path, "/eSCL");
        EXPECT_LE(parsed.request.headers.size(), 4u);
        int hosts = 0;
        for (const auto& [name, value] : parsed.request.headers) {
            if (name == "Host" || name == "host") {
                ++hosts;
                EXPECT_EQ(value, "scanner.lan:8910");
            }
        }
        EXPECT_EQ(hosts, 1);
    }
}

}  // namespace
}  // namespace norvane::server::http
