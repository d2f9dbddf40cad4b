// The real headless server announcing itself, seen by avahi's own tools, in a private network.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "common/wire.h"
#include "tests/discovery/private_network.h"
#include "tests/eventually.h"
#include "tests/free_port.h"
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

std::vector<BrowsedService> browseServices(const std::string& type) {
    std::istringstream lines(runCommand({"avahi-browse", "-rtp", type}, std::chrono::seconds(10)));
    std::vector<BrowsedService> services;
    for (std::string line; std::getline(lines, line);) {
        // =;interface;protocol;name;type;domain;host;address;port;txt
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, ';');) {
            fields.push_back(field);
        }
        // A service without TXT ends its line with an empty field, which getline leaves out.
        if (!line.empty() && line.back() == ';') {
            fields.emplace_back();
        }
        if (fields.size() == 10 && fields[0] == "=" && fields[2] == "IPv4") {
            services.push_back({fields[3], fields[7], fields[8], fields[9]});
        }
    }
    return services;
}

std::vector<BrowsedService> browseNorvaneServers() {
    return browseServices("_norvane._tcp");
}

std::vector<BrowsedService> browseEsclScanners(const std::string& type = "_uscan._tcp") {
    auto services = browseServices(type);
    std::sort(services.begin(), services.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    return services;
}

// The TXT record as avahi-browse prints it ("key=value" "key=value"), by key.
std::map<std::string, std::string> txtValues(const std::string& txt) {
    std::map<std::string, std::string> values;
    const std::regex item("\"([^=\"]*)=([^\"]*)\"");
    for (auto it = std::sregex_iterator(txt.begin(), txt.end(), item); it != std::sregex_iterator();
         ++it) {
        values[(*it)[1]] = (*it)[2];
    }
    return values;
}

bool browsedExactly(const std::vector<BrowsedService>& expected) {
    auto seen = browseNorvaneServers();
    std::sort(seen.begin(), seen.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    return seen == expected;
}

// How many scanners a server with eSCL offers, as its web page lists them: it announces each
// (where it announces) as it comes to offer it.
std::size_t offeredScanners(std::uint16_t esclPort) {
    httplib::Client http("127.0.0.1", esclPort);
    const auto reply = http.Get("/api/scanners");
    if (!reply || reply->status != 200) {
        return 0;
    }
    std::size_t count = 0;
    for (auto at = reply->body.find("\"id\":"); at != std::string::npos;
         at = reply->body.find("\"id\":", at + 1)) {
        ++count;
    }
    return count;
}

// The names of the eSCL services announced so far, as far as a service the test publishes now
// bounds them: the daemon shows one registered before it no later than that one.
std::vector<std::string> esclServicesAnnouncedBefore(const PrivateMdnsDaemons& daemons) {
    ChildProcess later({"avahi-publish", "-s", "later", "_uscan._tcp", "9"},
                       daemons.folder() / "avahi-publish.log");
    std::vector<std::string> seen;
    EXPECT_TRUE(eventually([&] {
        seen.clear();
        for (const auto& service : browseEsclScanners()) {
            seen.push_back(service.name);
        }
        return std::find(seen.begin(), seen.end(), "later") != seen.end();
    })) << ::testing::PrintToString(seen)
        << "; avahi-publish said: "
        << std::ifstream(daemons.folder() / "avahi-publish.log").rdbuf();
    std::erase(seen, "later");
    return seen;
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

// A server that listens on chosen addresses is announced only where it listens: one on the
// loopback's IPv6 address is never seen over IPv4, where a server on every address started after
// it is.
TEST_F(HeadlessAnnouncementTest, AnnouncedOnlyOverTheAddressFamilyItListensOn) {
    PrivateMdnsDaemons daemons;
    ServerProcess ipv6Only({.announce = true}, {"--listen", "::1"});
    ServerProcess everywhere({.announce = true});
    const auto portsOverIpv4 = [] {
        std::vector<std::string> ports;
        for (const auto& service : browseNorvaneServers()) {
            ports.push_back(service.port);
        }
        return ports;
    };
    const std::string everywherePort = std::to_string(everywhere.port());
    EXPECT_TRUE(eventually([&] {
        const auto ports = portsOverIpv4();
        return std::count(ports.begin(), ports.end(), everywherePort) == 1;
    })) << ::testing::PrintToString(portsOverIpv4());
    EXPECT_THAT(portsOverIpv4(),
                ::testing::Not(::testing::Contains(std::to_string(ipv6Only.port()))));
    EXPECT_THAT(ipv6Only.standardError(), ::testing::Not(HasSubstr("not announced")));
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

// SANE's test backend offers two devices; each is announced for eSCL clients on a port of its
// own, over HTTP and HTTPS, under a UUID and on a port that stay the same when the server starts
// again.
TEST_F(HeadlessAnnouncementTest, EsclScannersAnnouncedOnTheirOwnPortsWithStableUuids) {
    PrivateMdnsDaemons daemons;
    const std::uint16_t basePort = freeLoopbackPort();
    std::vector<std::string> firstUuids;
    for (int run = 0; run < 2; ++run) {
        ServerProcess server({.announce = true, .stateFolder = daemons.folder() / "state"},
                             {"--escl-port", std::to_string(basePort)});
        for (const std::string type : {"_uscan._tcp", "_uscans._tcp"}) {
            SCOPED_TRACE(type);
            const bool secure = type == "_uscans._tcp";
            ASSERT_TRUE(eventually([&] { return browseEsclScanners(type).size() == 2; }))
                << ::testing::PrintToString(browseEsclScanners(type));
            const auto scanners = browseEsclScanners(type);
            // SANE's test devices are two of one model: the second is told apart by its number.
            EXPECT_EQ(scanners[0].name, "Norvane\\032Noname\\032frontend-tester");
            EXPECT_EQ(scanners[1].name, "Norvane\\032Noname\\032frontend-tester\\032\\0402\\041");
            std::vector<std::string> uuids;
            for (std::size_t index = 0; index < scanners.size(); ++index) {
                const std::string port = std::to_string(basePort + 1 + index);
                EXPECT_EQ(scanners[index].port, port);
                auto txt = txtValues(scanners[index].txt);
                EXPECT_EQ(txt["rs"], "eSCL") << scanners[index];
                EXPECT_EQ(txt["ty"],
                          index == 0 ? "Noname frontend-tester" : "Noname frontend-tester (2)");
                EXPECT_EQ(txt["mfg"], "Noname");
                EXPECT_EQ(txt["mdl"], "frontend-tester");
                // The links name the host as the daemon announces it, which is not the name the
                // system calls it here.
                const std::string origin = std::string(secure ? "https" : "http") + "://" +
                                           kPrivateHostName + ".local:" + port;
                EXPECT_EQ(txt["adminurl"], origin + "/");
                EXPECT_EQ(txt["representation"], origin + "/eSCL/ScannerIcon");
                EXPECT_EQ(txt["txtvers"], "1");
                EXPECT_EQ(txt["duplex"], "F");
                EXPECT_EQ(txt["pdl"], "image/jpeg,image/png,application/pdf");
                EXPECT_THAT(txt["cs"], HasSubstr("color"));
                EXPECT_EQ(txt.count("note"), 1U);
                EXPECT_EQ(txt["uuid"].size(), 36U);
                uuids.push_back(txt["uuid"]);
            }
            EXPECT_NE(uuids[0], uuids[1]);
            if (run == 0 && !secure) {
                firstUuids = uuids;
            } else {
                EXPECT_EQ(uuids, firstUuids);
            }
        }
        EXPECT_EQ(server.stop(), 0);
        EXPECT_TRUE(eventually([&] {
            return browseEsclScanners().empty() && browseEsclScanners("_uscans._tcp").empty();
        }));
        EXPECT_EQ(server.standardError(), "");
    }
}

// The administrator's title names the scanner's service and its location is the TXT `note`, which
// clients show as where it stands; a scanner hidden from eSCL is not announced.
TEST_F(HeadlessAnnouncementTest, EsclScannersAnnouncedUnderTheirTitlesAndLocations) {
    PrivateMdnsDaemons daemons;
    const std::filesystem::path settings = daemons.folder() / "norvane-server.conf";
    std::ofstream(settings) << "[scanner test:0]\ntitle = Front desk\nlocation = Reception\n"
                               "[scanner test:1]\nhide = escl\n";
    const std::uint16_t esclPort = freeLoopbackPort();
    ServerProcess server({.announce = true},
                         {"--config", settings.string(), "--escl-port", std::to_string(esclPort)});
    ASSERT_TRUE(eventually([&] { return browseEsclScanners().size() == 1; }))
        << ::testing::PrintToString(browseEsclScanners());
    const BrowsedService scanner = browseEsclScanners().at(0);
    EXPECT_EQ(scanner.name, "Front\\032desk");
    auto txt = txtValues(scanner.txt);
    EXPECT_EQ(txt["note"], "Reception");
    EXPECT_EQ(txt["ty"], "Noname frontend-tester");
    // The web page offers the hidden one: it has been described, and would have been announced.
    ASSERT_TRUE(eventually([&] { return offeredScanners(esclPort) == 2; }));
    EXPECT_EQ(esclServicesAnnouncedBefore(daemons), std::vector<std::string>{"Front\\032desk"});
}

// Without eSCL, or told not to announce, no scanner is announced for eSCL clients: neither by
// the time the quiet one offers its scanners, nor with the other's Norvane service.
TEST_F(HeadlessAnnouncementTest, NoEsclAnnouncementWithoutEsclOrAnnouncement) {
    PrivateMdnsDaemons daemons;
    const std::uint16_t quietPort = freeLoopbackPort();
    ServerProcess quiet({}, {"--escl-port", std::to_string(quietPort)});
    ServerProcess withoutEscl({.announce = true});
    ASSERT_TRUE(eventually([&] { return offeredScanners(quietPort) == 2; }));
    ASSERT_TRUE(eventually([&] { return browseNorvaneServers().size() == 1; }));
    EXPECT_EQ(esclServicesAnnouncedBefore(daemons), std::vector<std::string>{});
}

// SANE's airscan backend with discovery on, the eSCL client of every Linux scan program, finds
// the server's scanners through the announcement alone.
TEST_F(HeadlessAnnouncementTest, AirscanFindsTheScannersByItself) {
    PrivateMdnsDaemons daemons;
    ServerProcess server({.announce = true}, {"--escl-port", std::to_string(freeLoopbackPort())});
    ASSERT_TRUE(eventually([&] { return browseEsclScanners().size() == 2; }));
    const auto client = daemons.folder() / "airscan-client";
    std::filesystem::create_directories(client);
    std::ofstream(client / "dll.conf") << "airscan\n";
    std::ofstream(client / "airscan.conf") << "[options]\ndiscovery = enable\nws-discovery = off\n";
    const std::string listing = runCommand(
        {"env", "SANE_CONFIG_DIR=" + client.string(), "scanimage", "-L"}, std::chrono::seconds(30));
    EXPECT_THAT(listing, HasSubstr("Noname frontend-tester ip=127.0.0.1"));
    EXPECT_THAT(listing, HasSubstr("Noname frontend-tester (2) ip=127.0.0.1"));
}

}  // namespace
}  // namespace norvane::testing
