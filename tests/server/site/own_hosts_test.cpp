/*
 * Tests the check of a request's Host header in two steps. First the header is reduced to a bare
 * lower-case name or address, or to an empty string when it is malformed; then that host is
 * compared with the names and addresses the server answers to.
 */
#include "server/site/own_hosts.h"

#include <gtest/gtest.h>

#include <atomic>

namespace norvane::server::site {
namespace {

TEST(OwnHostsTest, TheHostPartOfAHostHeader) {
    using namespace std::string_view_literals;
    // The header is a string_view because one case holds a NUL: with the sv suffix its full length
    // is kept, while a plain literal would end at "5::".
    const struct {
        std::string_view header;
        const char* host;
    } cases[] = {
        {"scanroom:8910", "scanroom"},
        {"ScanRoom.Local.", "scanroom.local"},
        {" 192.168.1.20:8911 ", "192.168.1.20"},
        {"[::1]:8910", "::1"},
        {"[fe80::1%25eth0]:8910", "fe80::1"},
        {"[FD00:0::7]", "fd00::7"},
        {"fd00::7", "fd00::7"},
        {"5::\0eth0]:891"sv, ""},
        {"scanroom:", "scanroom"},
        // Malformed: nothing a name could be compared with.
        {"scanroom:80x", ""},
        {"[::1", ""},
        {"[::1]x", ""},
        {"[scanroom]:80", ""},
        {"scan room", ""},
        {"evil.test/x", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hostPartOf(c.header), c.host) << c.header;
    }
}

// The names of the host, its addresses and the administrator's are served; anything else is a
// name someone else made point here.
TEST(OwnHostsTest, OnlyTheServersNamesAndAddresses) {
    std::atomic<int> announcedAsked{0};
    // The configured address is given in brackets and the announced name with a final dot, yet
    // both match headers written otherwise.
    const OwnHosts hosts("scanroom", {"scan.example.org", "[fd00::7]"}, [&] {
        ++announcedAsked;
        return std::string("scanroom-2.local.");
    });
    const struct {
        const char* host;
        bool served;
    } cases[] = {
        {"scanroom:8910", true},
        {"SCANROOM.local:8910", true},
        {"localhost", true},
        {"127.0.0.1:8910", true},
        {"127.0.1.1", true},
        {"[::1]:8910", true},
        {"192.168.1.20:8910", true},
        {"scan.example.org", true},
        {"[fd00::7]:8910", true},
        {"scanroom-2.local", true},
        {"", true},
        {"evil.test:8910", false},
        {"scanroom.evil.test", false},
        {"evilscanroom.local", false},
        {"192.0.2.1", false},
        {"[2001:db8::1]", false},
        {"localhost.evil.test", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hosts.accepts(c.host, "192.168.1.20"), c.served) << c.host;
    }
    // The refused names further down the table match nothing either, so a count of one shows that
    // the announced name is kept after the first question.
    EXPECT_EQ(announcedAsked, 1) << "asked once, on the first name that nothing else matched";
}

}  // namespace
}  // namespace norvane::server::site
