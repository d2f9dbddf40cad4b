// The real headless server announcing itself, seen by avahi's own tools, in a private network.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "common/wire.h"
#include "tests/discovery/private_network.h"
#include "tests/server/e2e/server_process.h"

namespace norvane::testing {
namespace {

using ::testing::HasSubstr;

// One resolved service of `avahi-browse -rtp` over IPv4: name, address, port and TXT as it prints
// them (the loopback may carry IPv6 too, a while after the daemon started).
struct BrowsedService {
    std::string name;
    std::string address;
    std::string port;
    std::string txt;
    bool operator==(const BrowsedService&) const = default;
};

std::ostream& operator<<(std::ostream& out, const BrowsedService& service) {
    return out << service.name << " " << service.address << ":" << service.port << " "
               << service.txt;
}

std::vector<BrowsedService> browseNorvaneServers() {
    std::istringstream lines(
        runCommand({"avahi-browse", "-rtp", "_norvane._tcp"}, std::chrono::seconds(10)));
    std::vector<BrowsedService> services;
    for (std::string line; std::getline(lines, line);) {
        // =;interface;protocol;name;type;domain;host;address;port;txt
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, ';');) {
            fields.push_back(field);
        }
        if (fields.size() == 10 && fields[0] == "=" && fields[2] == "IPv4") {
            services.push_back({fields[3], fields[7], fields[8], fields[9]});
        }
    }
    return services;
}

bool browsedExactly(const std::vector<BrowsedService>& expected) {
    auto seen = browseNorvaneServers();
    std::sort(seen.begin(), seen.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    return seen == expected;
}

// Asks a server for its scanners: it serves.
std::int32_t scannerLineCount(const ServerProcess& server) {
    auto connection = server.connect();
    WireChannel channel(*connection);
    channel.writeLine("Norvane Pro");
    channel.writeInteger(21);
    const std::int32_t count = channel.readInteger();
    for (std::int32_t line = 0; line < count; ++line) {
        channel.readLine();
    }
    channel.writeInteger(999);
    return count;
}

class HeadlessAnnouncementTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!privateNetworkUnavailable().empty()) {
            GTEST_SKIP() << privateNetworkUnavailable();
        }
    }
};

TEST_F(HeadlessAnnouncementTest, AnnouncedWithPortAndVersionWhileItRuns) {
    PrivateMdnsDaemons daemons;
    ServerProcess server({.announce = true});
    const BrowsedService announced{"norvane-test", "127.0.0.1", std::to_string(server.port()),
                                   "\"ver=2.3.7.0\""};
    EXPECT_TRUE(eventually([&] { return browsedExactly({announced}); }))
        << ::testing::PrintToString(browseNorvaneServers());
    EXPECT_EQ(server.stop(), 0);
    EXPECT_TRUE(eventually([&] { return browsedExactly({}); }));
    EXPECT_EQ(server.standardError(), "");
}

TEST_F(HeadlessAnnouncementTest, SecondServerOfTheSameHostTakesTheAlternativeName) {
    PrivateMdnsDaemons daemons;
    ServerProcess first({.announce = true});
    ASSERT_TRUE(eventually([&] { return browseNorvaneServers().size() == 1; }));
    ServerProcess second({.announce = true});
    const std::vector<BrowsedService> both{
        {"norvane-test", "127.0.0.1", std::to_string(first.port()), "\"ver=2.3.7.0\""},
        {"norvane-test\\032\\0352", "127.0.0.1", std::to_string(second.port()), "\"ver=2.3.7.0\""}};
    EXPECT_TRUE(eventually([&] { return browsedExactly(both); }))
        << ::testing::PrintToString(browseNorvaneServers());
    EXPECT_THAT(second.standardError(), HasSubstr("announced as \"norvane-test #2\""));
}

TEST_F(HeadlessAnnouncementTest, NoAnnouncementWhenToldNot) {
    PrivateMdnsDaemons daemons;
    ServerProcess quiet;
    ServerProcess announced({.announce = true});
    EXPECT_TRUE(eventually([&] { return browseNorvaneServers().size() == 1; }));
    EXPECT_EQ(browseNorvaneServers().at(0).port, std::to_string(announced.port()));
}

// Without avahi-daemon (or without a system bus at all) the server notes it once and serves; a
// daemon that starts later gets the announcement.
TEST_F(HeadlessAnnouncementTest, WithoutDaemonTheServerServesAndAnnouncesOnceItStarts) {
    {
        ServerProcess server({.announce = true});
        EXPECT_GE(scannerLineCount(server), 2);
        EXPECT_THAT(server.standardError(), HasSubstr("No DNS-SD announcement"));
        EXPECT_EQ(server.stop(), 0);
    }
    PrivateMdnsDaemons daemons(false);
    ServerProcess server({.logEnabled = true, .announce = true});
    EXPECT_GE(scannerLineCount(server), 2);
    const std::string note = "DNS-SD announcement waits for avahi-daemon, which is not running";
    EXPECT_EQ(server.standardError(), "NorvaneProSRV: " + note + "\n");
    // The note follows the start-up report in the activity log.
    const auto entries = server.logEntries();
    const auto version = std::find(entries.begin(), entries.end(), "Server version: 2.3.7.0");
    ASSERT_NE(version, entries.end());
    ASSERT_NE(version + 1, entries.end());
    EXPECT_EQ(*(version + 1), note);
    daemons.startAvahi();
    EXPECT_TRUE(eventually([&] { return browseNorvaneServers().size() == 1; }));
    EXPECT_EQ(server.stop(), 0);
}

}  // namespace
}  // namespace norvane::testing
