#include "server/scanning/device_catalog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/captured_standard_error.h"
#include "tests/eventually.h"
#include "tests/fakes/described_scanner.h"

namespace norvane::server::scanning {
namespace {

using namespace std::chrono_literals;
using testing::eventually;

using testing::DescribedScanner;

// The names each change told, as the catalog's thread reported them.
class ReportedChanges {
  public:
    void record(const std::vector<ServedDevice>& devices) {
        std::vector<std::string> names;
        for (const ServedDevice& device : devices) {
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

// Whoever announces the devices learns of each that comes and goes, once per change.
TEST(DeviceCatalogTest, TellsEachChangeOfTheDevicesOnce) {
    DescribedScanner scanner;
    ScannerClaim claim{50ms};
    std::mutex listMutex;
    std::vector<std::string> listed{"Fake Scanner A"};
    std::atomic<int> listings{0};
    ReportedChanges reported;
    DeviceCatalog catalog(
        scanner, claim,
        [&] {
            ++listings;
            std::lock_guard lock(listMutex);
            return std::optional(listed);
        },
        "host", 10ms, [&](const std::vector<ServedDevice>& devices) { reported.record(devices); });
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
    // Two more rounds of listing and telling, with nothing new to tell.
    const int listedBefore = listings;
    ASSERT_TRUE(eventually([&] { return listings >= listedBefore + 3; }));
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
    for (const ServedDevice& device : catalog.devices()) {
        offered.push_back(device.name + " at " + device.basePath);
    }
    EXPECT_EQ(offered, (std::vector<std::string>{"test:0 at /eSCL", "airscanner:0 at /eSCL/2"}));
}

// A listing or a probe that fails is told as every caught fault is, a listing that keeps failing
// once; the device that failed is left out, the others are offered. A device that opened before
// it failed is closed before the next is opened.
TEST(DeviceCatalogTest, FailedListingsAndProbesAreReported) {
    struct FailingScanner : DescribedScanner {
        bool openSource(const std::string& name) override {
            if (name == "Broken Scanner") {
                throw std::runtime_error("stuck driver");
            }
            opened = name;
            return DescribedScanner::openSource(name);
        }
        std::optional<server::SourceDescription> describeSource() override {
            if (opened == "Mute Scanner") {
                throw std::runtime_error("no options");
            }
            return DescribedScanner::describeSource();
        }
        std::string opened;
    } scanner;
    scanner.sources = {"Broken Scanner", "Mute Scanner", "Fake A"};
    ScannerClaim claim{50ms};
    std::atomic<int> listings{0};
    norvane::testing::CapturedStandardError captured;
    std::vector<std::string> offered;
    {
        DeviceCatalog catalog(
            scanner, claim,
            [&] {
                if (++listings <= 3) {
                    throw std::runtime_error("listing broke");
                }
                return std::optional(
                    std::vector<std::string>{"Broken Scanner", "Mute Scanner", "Fake A"});
            },
            "host", 10ms);
        ASSERT_TRUE(catalog.awaitComplete(2s));
        for (const ServedDevice& device : catalog.devices()) {
            offered.push_back(device.name);
        }
    }
    EXPECT_EQ(offered, std::vector<std::string>{"Fake A"});
    const std::string text = captured.text();
    const auto count = [&](const std::string& line) {
        std::size_t found = 0;
        for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
            ++found;
        }
        return found;
    };
    EXPECT_EQ(count(": eSCL device list failed: listing broke\n"), 1U) << text;
    EXPECT_EQ(count(": eSCL device probe failed: Broken Scanner: stuck driver\n"), 1U) << text;
    EXPECT_EQ(count(": eSCL device probe failed: Mute Scanner: no options\n"), 1U) << text;
    bool open = false;
    for (const std::string& call : scanner.calls) {
        if (call.starts_with("openSource ")) {
            EXPECT_FALSE(open) << call << " while a device was still open";
            open = true;
        } else if (call == "unloadSourceManager") {
            open = false;
        }
    }
    EXPECT_FALSE(open);
}

// Clients know a scanner by its title and UUID. Made from vendor and model, they survive a replug
// (a new SANE name), a restart (a new catalog) and another order of the list; a second device of
// the same model is told apart by a number that it keeps while it stays attached.
TEST(DeviceCatalogTest, TitlesAndUuidsFollowVendorAndModelNotTheSaneName) {
    DescribedScanner scanner;
    scanner.sources = {"genesys:libusb:001:004", "genesys:libusb:001:007", "genesys:libusb:002:009",
                       "test:0", "pnm:0"};
    for (const char* name :
         {"genesys:libusb:001:004", "genesys:libusb:001:007", "genesys:libusb:002:009"}) {
        scanner.identities[name] = {"Fakevendor", "Flat_200"};
    }
    scanner.identities["test:0"] = {"Noname", "frontend-tester"};
    scanner.identities["pnm:0"] = {"Fakevendor", "Fakevendor Cam"};
    ScannerClaim claim{50ms};
    std::mutex listMutex;
    std::vector<std::string> listed;
    // Title and UUID of each device offered, by SANE name.
    const auto offered = [&](const std::vector<std::string>& names) {
        {
            std::lock_guard lock(listMutex);
            listed = names;
        }
        DeviceCatalog catalog(
            scanner, claim,
            [&] {
                std::lock_guard lock(listMutex);
                return std::optional(listed);
            },
            "host", 10ms);
        EXPECT_TRUE(catalog.awaitComplete(2s));
        std::map<std::string, std::pair<std::string, std::string>> identities;
        for (const ServedDevice& device : catalog.devices()) {
            identities[device.name] = {device.title, device.uuid};
        }
        return identities;
    };
    auto first = offered({"genesys:libusb:001:004", "test:0", "pnm:0"});
    EXPECT_EQ(first["genesys:libusb:001:004"].first, "Fakevendor Flat 200");
    EXPECT_EQ(first["test:0"].first, "Noname frontend-tester");
    EXPECT_EQ(first["pnm:0"].first, "Fakevendor Cam");

    // Replugged and listed in another order by a restarted server.
    auto replugged = offered({"test:0", "genesys:libusb:002:009"});
    EXPECT_EQ(replugged["genesys:libusb:002:009"], first["genesys:libusb:001:004"]);
    EXPECT_EQ(replugged["test:0"], first["test:0"]);

    // Two of a kind, whichever order SANE lists them in.
    for (const auto& names :
         {std::vector<std::string>{"genesys:libusb:001:007", "genesys:libusb:001:004"},
          std::vector<std::string>{"genesys:libusb:001:004", "genesys:libusb:001:007"}}) {
        auto both = offered(names);
        EXPECT_EQ(both["genesys:libusb:001:004"], first["genesys:libusb:001:004"]);
        EXPECT_EQ(both["genesys:libusb:001:007"].first, "Fakevendor Flat 200 (2)");
        EXPECT_NE(both["genesys:libusb:001:007"].second, first["genesys:libusb:001:004"].second);
    }
}

// While a server runs, the first device of a model keeps its title when a second one comes, and
// a device replugged gets its number back.
TEST(DeviceCatalogTest, NumbersStayWithTheirDevicesWhileTheyAreAttached) {
    DescribedScanner scanner;
    scanner.sources = {"a:3", "a:2", "a:9"};
    for (const auto& name : scanner.sources) {
        scanner.identities[name] = {"Fakevendor", "Twin"};
    }
    ScannerClaim claim{50ms};
    std::mutex listMutex;
    std::vector<std::string> listed{"a:3"};
    DeviceCatalog catalog(
        scanner, claim,
        [&] {
            std::lock_guard lock(listMutex);
            return std::optional(listed);
        },
        "host", 10ms);
    const auto titles = [&] {
        std::map<std::string, std::string> titles;
        for (const ServedDevice& device : catalog.devices()) {
            titles[device.name] = device.title;
        }
        return titles;
    };
    using Titles = std::map<std::string, std::string>;
    ASSERT_TRUE(eventually([&] { return titles().size() == 1; }));
    {
        std::lock_guard lock(listMutex);
        listed = {"a:2", "a:3"};  // the newcomer sorts first, yet a:3 keeps its title
    }
    ASSERT_TRUE(eventually([&] { return titles().size() == 2; }));
    EXPECT_EQ(titles(), (Titles{{"a:2", "Fakevendor Twin (2)"}, {"a:3", "Fakevendor Twin"}}));
    {
        std::lock_guard lock(listMutex);
        listed = {"a:2"};
    }
    ASSERT_TRUE(eventually([&] { return titles().size() == 1; }));
    {
        std::lock_guard lock(listMutex);
        listed = {"a:2", "a:9"};  // a:3 back under a new bus address
    }
    ASSERT_TRUE(eventually([&] { return titles().size() == 2; }));
    EXPECT_EQ(titles(), (Titles{{"a:2", "Fakevendor Twin (2)"}, {"a:9", "Fakevendor Twin"}}));
}

}  // namespace
}  // namespace norvane::server::scanning
