// The server's eSCL scanners on the network following its device list, in a private network.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "server/shell/scan_server.h"
#include "tests/discovery/private_network.h"
#include "tests/eventually.h"
#include "tests/fakes/described_scanner.h"

namespace norvane::server {
namespace {

using testing::DescribedScanner;

// The device list the server sees, changed by the test.
struct DeviceList {
    std::mutex mutex;
    std::vector<std::string> names{"Fake Scanner A", "Fake Scanner B"};

    void set(std::vector<std::string> changed) {
        std::lock_guard lock(mutex);
        names = std::move(changed);
    }
};

// "name rs=..." of each `_uscan._tcp` service resolved over IPv4, in the order avahi-browse
// printed them.
std::vector<std::string> browsedScanners() {
    std::istringstream lines(
        testing::runCommand({"avahi-browse", "-rtp", "_uscan._tcp"}, std::chrono::seconds(10)));
    std::vector<std::string> scanners;
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, ';');) {
            fields.push_back(field);
        }
        if (fields.size() == 10 && fields[0] == "=" && fields[2] == "IPv4") {
            const auto rs = fields[9].find("\"rs=");
            const auto end = fields[9].find('"', rs + 1);
            scanners.push_back(fields[3] + " " + fields[9].substr(rs + 1, end - rs - 1));
        }
    }
    std::sort(scanners.begin(), scanners.end());
    return scanners;
}

TEST(ScanServerAnnouncementTest, EsclScannersFollowTheDeviceList) {
    if (!testing::privateNetworkUnavailable().empty()) {
        GTEST_SKIP() << testing::privateNetworkUnavailable();
    }
    testing::PrivateMdnsDaemons daemons;
    auto devices = std::make_shared<DeviceList>();
    ScanServer server(
        [devices](LogWriter, ScanServer::ErrorReporter) {
            ServerParts parts;
            parts.scanner = std::make_unique<DescribedScanner>();
            parts.listDevices = [devices] {
                std::lock_guard lock(devices->mutex);
                return std::optional(devices->names);
            };
            return parts;
        },
        false);
    server.announceOnNetwork("2.3.7.0");
    server.startListening(0);
    server.startAnnouncing();
    ::setenv("XDG_STATE_HOME", daemons.folder().c_str(), 1);
    server.startEscl(0);
    // Each on a port of its own, at /eSCL.
    using Scanners = std::vector<std::string>;
    const Scanners both{"Norvane\\032Fake\\032Scanner\\032A rs=eSCL",
                        "Norvane\\032Fake\\032Scanner\\032B rs=eSCL"};
    EXPECT_TRUE(testing::eventually([&] { return browsedScanners() == both; }))
        << ::testing::PrintToString(browsedScanners());
    // A goes: it is withdrawn; B stays on its own port.
    devices->set({"Fake Scanner B"});
    const Scanners onlyB{"Norvane\\032Fake\\032Scanner\\032B rs=eSCL"};
    EXPECT_TRUE(testing::eventually([&] { return browsedScanners() == onlyB; }))
        << ::testing::PrintToString(browsedScanners());
    EXPECT_TRUE(server.stopListening());
    EXPECT_TRUE(testing::eventually([&] { return browsedScanners().empty(); }));
}

}  // namespace
}  // namespace norvane::server
