#include "server/escl/device_catalog.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/fakes/described_scanner.h"

namespace norvane::server::escl {
namespace {

using namespace std::chrono_literals;

using testing::DescribedScanner;

// The names each change told, as the catalog's thread reported them.
class ReportedChanges {
  public:
    void record(const std::vector<EsclDevice>& devices) {
        std::vector<std::string> names;
        for (const EsclDevice& device : devices) {
            names.push_back(device.name + " at " + device.basePath);
        }
        std::lock_guard lock(mutex_);
        changes_.push_back(std::move(names));
    }
    std::vector<std::vector<std::string>> changes() {
        std::lock_guard lock(mutex_);
        return changes_;
    }

  private:
    std::mutex mutex_;
    std::vector<std::vector<std::string>> changes_;
};

bool eventually(const std::function<bool()>& check) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (check()) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return check();
}

// Whoever announces the devices learns of each that comes and goes, once per change.
TEST(DeviceCatalogTest, TellsEachChangeOfTheDevicesOnce) {
    DescribedScanner scanner;
    ScannerClaim claim{50ms};
    std::mutex listMutex;
    std::vector<std::string> listed{"Fake Scanner A"};
    ReportedChanges reported;
    DeviceCatalog catalog(
        scanner, claim,
        [&] {
            std::lock_guard lock(listMutex);
            return std::optional(listed);
        },
        "host", 10ms, [&](const std::vector<EsclDevice>& devices) { reported.record(devices); });
    using Changes = std::vector<std::vector<std::string>>;
    ASSERT_TRUE(eventually([&] { return reported.changes().size() == 1; }));
    {
        std::lock_guard lock(listMutex);
        listed = {"Fake Scanner A", "Fake Scanner B"};
    }
    ASSERT_TRUE(eventually([&] { return reported.changes().size() == 2; }));
    {
        std::lock_guard lock(listMutex);
        listed = {"Fake Scanner B"};
    }
    ASSERT_TRUE(eventually([&] { return reported.changes().size() == 3; }));
    std::this_thread::sleep_for(100ms);
    // B moves to the first base path when A goes.
    EXPECT_EQ(reported.changes(), (Changes{{"Fake Scanner A at /eSCL"},
                                           {"Fake Scanner A at /eSCL", "Fake Scanner B at /eSCL/2"},
                                           {"Fake Scanner B at /eSCL"}}));
}

// eSCL scanners found through SANE's eSCL backends (this server's own among them, found through its
// announcement) are never offered again: each round of announcing and finding would add a level.
TEST(DeviceCatalogTest, DevicesOfTheEsclBackendsAreNotOfferedAgain) {
    const std::vector<std::string> listed{"airscan:e1:Norvane test:0", "escl:http://127.0.0.1:8910",
                                          "test:0", "airscanner:0", "escl"};
    DescribedScanner scanner;
    scanner.sources = listed;
    ScannerClaim claim{50ms};
    DeviceCatalog catalog(
        scanner, claim, [&] { return std::optional(listed); }, "host", 10ms);
    ASSERT_TRUE(catalog.awaitComplete(2s));
    std::vector<std::string> offered;
    for (const EsclDevice& device : catalog.devices()) {
        offered.push_back(device.name + " at " + device.basePath);
    }
    EXPECT_EQ(offered, (std::vector<std::string>{"test:0 at /eSCL", "airscanner:0 at /eSCL/2"}));
}

}  // namespace
}  // namespace norvane::server::escl
