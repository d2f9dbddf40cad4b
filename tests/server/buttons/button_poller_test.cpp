/*
 * Tests ButtonPoller against a scriptable scanner backend whose sensors are files in a temporary
 * folder. The fixture stacks the backend, a SaneScanner, a CountingScanner and the poller; a test
 * starts polling with its mappings, usually lets some polls pass with nothing pressed, then puts a
 * file in place as a button press. The poller's callbacks append presses and log lines under
 * mutex_ while the test waits on those lists and on the read and skip counters. The claim and the
 * backend's busy file stand for two ways the scanner can be in use.
 */
#include "server/buttons/button_poller.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "server/sane/sane_scanner.h"
#include "server/scanner/forwarding_scanner.h"
#include "tests/eventually.h"
#include "tests/fakes/fake_sane_backend.h"

namespace norvane::server::buttons {
namespace {

namespace fs = std::filesystem;
using norvane::testing::eventually;
using namespace std::chrono_literals;

// Counts the sensor reads that reach the device.
class CountingScanner : public ForwardingScanner {
  public:
    using ForwardingScanner::ForwardingScanner;
    // Atomic because a test reads it while the poller may be counting another read.
    std::atomic<int> sensorReads{0};

  protected:
    // Counts before it forwards, so a sensor read that throws in the device still counts as one
    // that reached it.
    void guardCall(std::string_view name, const std::function<void()>& call) override {
        if (name == "readSensors") {
            ++sensorReads;
        }
        call();
    }
};

// Ends in the name that the profile's device line gives; the lookup in startPolling returns it for
// both titles the tests use.
constexpr const char* kDevice = "fakescan:buttons";

// A device of the scriptable backend with a latched switch (as genesys has), a latched string
// (as hp5590 has) and a switch that reads as the button is (held or not); the test presses them by
// writing their files.
class ButtonPollerTest : public ::testing::Test {
  protected:
    // The process id keeps test processes running side by side out of each other's folder. Tests
    // of one process reuse the name, so leftovers are removed first: a sensor file from an earlier
    // run would read as a press.
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("norvane-buttons-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        const fs::path profile = folder_ / "buttons.profile";
        std::ofstream(profile) << "device|buttons|Fakevendor|Buttons 1|flatbed scanner\n"
                                  "string|mode|Gray|Gray\n"
                                  "int|resolution|dpi|300|list|300\n"
                               << "sensor|scan|bool|" << (folder_ / "scan").string() << "|latched\n"
                               << "sensor|button-pressed|string|"
                               << (folder_ / "button-pressed").string() << "|latched|none\n"
                               << "sensor|start|bool|" << (folder_ / "start").string() << "|level\n"
                               << "busy|" << (folder_ / "busy").string() << "\n"
                               << "picture|*|gray|8\n";
        // The stream that wrote the profile was a temporary, closed at the end of its statement,
        // so the profile is whole on disk before the backend gets its path.
        backend_ = std::make_unique<testing::FakeSaneBackend>(profile);
        sane_ = std::make_unique<SaneScanner>(nullptr);
        counting_ = std::make_unique<CountingScanner>(*sane_);
    }
    // Goes from the user to the used: the poller first, then the scanners it reads through, then
    // the backend. Leaving the poller to the implicit destruction would not do, as log_, presses_
    // and mutex_ are declared after poller_ and would be gone before it, while its callbacks still
    // use them.
    void TearDown() override {
        poller_.reset();
        counting_.reset();
        sane_.reset();
        backend_.reset();
        fs::remove_all(folder_);
    }

    static ButtonMapping mapping(std::string name, std::string sensor,
                                 std::optional<std::string> value = std::nullopt) {
        ButtonMapping mapping;
        mapping.name = std::move(name);
        mapping.scanner = "Office scanner";
        mapping.sensor = std::move(sensor);
        mapping.value = std::move(value);
        mapping.preset.destination = "Archive";
        mapping.preset.resolution = 300;
        return mapping;
    }

    // Starts the poller last, once the test has set up what the first poll should find, such as
    // the busy file. Two scanner names lead to the same device and any other name to none, which
    // is how a detached scanner is played.
    void startPolling(std::vector<ButtonMapping> mappings) {
        poller_ = std::make_unique<ButtonPoller>(
            *counting_, claim_, std::move(mappings),
            [](const std::string& scanner) -> std::optional<std::string> {
                return scanner == "Office scanner" || scanner == "Fakevendor Buttons 1"
                           ? std::optional<std::string>(kDevice)
                           : std::nullopt;
            },
            [this](const ButtonPress& press) {
                std::lock_guard lock(mutex_);
                presses_.push_back(press);
            },
            [this](std::string_view text) {
                std::lock_guard lock(mutex_);
                log_.emplace_back(text);
            },
            ButtonPoller::kShortestPause);
    }

    // Writes under another name and renames, so a poll sees either no new value or the whole of
    // it, not a file just created and still empty. The rename also replaces an existing file,
    // which is how "0" releases a held button.
    void press(const std::string& sensor, const std::string& value = "1") {
        const fs::path file = folder_ / sensor;
        std::ofstream(folder_ / (sensor + ".new")) << value << "\n";
        fs::rename(folder_ / (sensor + ".new"), file);
    }

    // Hands out a copy made under the lock, so the caller can look through it while the poller
    // goes on adding.
    std::vector<ButtonPress> presses() {
        std::lock_guard lock(mutex_);
        return presses_;
    }
    // Counts lines that hold the text, not occurrences: a line with the text twice adds one.
    std::size_t logged(const std::string& part) {
        std::lock_guard lock(mutex_);
        std::size_t count = 0;
        for (const std::string& line : log_) {
            count += line.find(part) != std::string::npos ? 1 : 0;
        }
        return count;
    }
    // Waits until the poller has gone through `polls` more polls (read or skipped).
    bool pollsPass(std::size_t polls) {
        // A poll already under way may count towards the total, so tests ask for at least two to
        // have one that began after this point.
        const std::size_t from = poller_->reads() + poller_->skips();
        return eventually([&] { return poller_->reads() + poller_->skips() >= from + polls; });
    }

    fs::path folder_;
    std::unique_ptr<testing::FakeSaneBackend> backend_;
    std::unique_ptr<SaneScanner> sane_;
    std::unique_ptr<CountingScanner> counting_;
    ScannerClaim claim_;
    std::unique_ptr<ButtonPoller> poller_;
    // Guards presses_ and log_, which the poller's callbacks fill while the test reads them.
    std::mutex mutex_;
    std::vector<ButtonPress> presses_;
    std::vector<std::string> log_;
};

TEST_F(ButtonPollerTest, APressReachesTheCallbackWithItsPreset) {
    startPolling({mapping("scan-to-archive", "scan"), mapping("mail", "button-pressed", "email"),
                  mapping("copy", "button-pressed", "copy")});
    // A button found down at the first reading counts as pressed before polling began, so readings
    // with nothing pressed have to come first.
    ASSERT_TRUE(pollsPass(2));
    struct Case {
        const char* sensor;
        const char* value;
        const char* mapping;
    };
    for (const Case c :
         {Case{"scan", "1", "scan-to-archive"}, Case{"button-pressed", "email", "mail"}}) {
        // Taken before the press, as the callback may run at once.
        const std::size_t before = presses().size();
        const auto pressed = std::chrono::steady_clock::now();
        press(c.sensor, c.value);
        ASSERT_TRUE(eventually([&] { return presses().size() > before; }));
        const auto seen = presses().back();
        std::cout
            << "[figure] " << c.sensor << ": press to callback in "
            << std::chrono::duration_cast<std::chrono::milliseconds>(seen.seen - pressed).count()
            << " ms\n";
        EXPECT_EQ(seen.mapping.name, c.mapping);
        EXPECT_EQ(seen.mapping.preset.destination, "Archive");
        EXPECT_EQ(seen.device, kDevice);
        EXPECT_FALSE(fs::exists(folder_ / c.sensor));  // the latched press was read
        // Two more polls give a second report time to show up: "email" must not reach the "copy"
        // mapping on the same sensor, nor may the press be reported again.
        ASSERT_TRUE(pollsPass(2));
        EXPECT_EQ(presses().size(), before + 1);
    }
    EXPECT_EQ(logged("pressed on Office scanner"), 2u);
}

// Buttons the settings map on one device under different names (its title, its maker and model)
// are read together: a press the device gives once reaches the mapping it means.
TEST_F(ButtonPollerTest, MappingsOfOneDeviceUnderTwoNamesShareEachRead) {
    ButtonMapping email = mapping("mail", "button-pressed", "email");
    ButtonMapping file = mapping("file", "button-pressed", "file");
    file.scanner = "Fakevendor Buttons 1";
    startPolling({email, file});
    ASSERT_TRUE(pollsPass(2));
    // Starts with the second mapping's value: a read made for the first mapping alone would clear
    // the latch and lose it.
    for (const char* value : {"file", "email", "file"}) {
        const std::size_t before = presses().size();
        press("button-pressed", value);
        ASSERT_TRUE(eventually([&] { return presses().size() == before + 1; })) << value;
        // The std::string makes this a comparison of text; two const char pointers would be
        // compared by address.
        EXPECT_EQ(presses().back().mapping.name, value == std::string("email") ? "mail" : "file");
        ASSERT_TRUE(eventually([&] { return !fs::exists(folder_ / "button-pressed"); }));
        // Past the 2.5 s in which a second press of the same button would be the same press.
        const auto counted = std::chrono::steady_clock::now();
        ASSERT_TRUE(
            eventually([&] { return std::chrono::steady_clock::now() - counted > 2600ms; }, 5s));
    }
}

TEST_F(ButtonPollerTest, NothingIsReadWhileAJobOfAnyKindHoldsTheScanner) {
    startPolling({mapping("scan-to-archive", "scan")});
    ASSERT_TRUE(pollsPass(2));
    for (const ScannerUser user :
         {ScannerUser::NorvaneConnection, ScannerUser::PageJob, ScannerUser::WebScan}) {
        ASSERT_TRUE(claim_.take(user));
        // Taken once the claim is held, so reads from before it do not count against the poller.
        const int readsBefore = counting_->sensorReads;
        press("scan");
        const std::size_t skipsBefore = poller_->skips();
        ASSERT_TRUE(eventually([&] { return poller_->skips() >= skipsBefore + 3; }));
        EXPECT_EQ(counting_->sensorReads, readsBefore);
        EXPECT_TRUE(fs::exists(folder_ / "scan"));  // still latched: never read
        // Taken before the release, because the next poll may log the line right after it.
        const std::size_t ignoredBefore = logged("while the scanner was busy: ignored");
        claim_.release();
        ASSERT_TRUE(eventually(
            [&] { return logged("while the scanner was busy: ignored") == ignoredBefore + 1; }));
        EXPECT_FALSE(fs::exists(folder_ / "scan"));
    }
    EXPECT_TRUE(presses().empty());
}

TEST_F(ButtonPollerTest, AButtonHeldDownIsOnePress) {
    // This sensor is of the level kind: its file stays in place, so reading after reading shows
    // the button down, unlike the latched ones that a read clears.
    startPolling({mapping("start", "start")});
    ASSERT_TRUE(pollsPass(2));
    press("start");
    ASSERT_TRUE(eventually([&] { return presses().size() == 1; }));
    // Held past the 2.5 s in which a second press counts as the same.
    const auto held = std::chrono::steady_clock::now();
    ASSERT_TRUE(eventually(
        [&] { return std::chrono::steady_clock::now() - held > 3s && poller_->reads() > 0; }, 10s));
    press("start", "0");
    ASSERT_TRUE(pollsPass(2));
    EXPECT_EQ(presses().size(), 1u);
    // More than 3 s after the first press and after a reading with the button up, so this is a new
    // press and not a repeat.
    press("start");
    ASSERT_TRUE(eventually([&] { return presses().size() == 2; }));
}

TEST_F(ButtonPollerTest, ADeviceAnotherProgramHoldsIsLeftAlone) {
    // Put in place before polling starts, so the first poll already finds the device held.
    std::ofstream(folder_ / "busy") << "held\n";
    startPolling({mapping("scan-to-archive", "scan")});
    ASSERT_TRUE(eventually([&] { return poller_->skips() >= 3; }));
    EXPECT_EQ(counting_->sensorReads, 0);
    // Three or more skipped polls, but one line: the log tells of the change, not of each failure.
    EXPECT_EQ(logged("cannot be opened"), 1u);
    fs::remove(folder_ / "busy");
    // The press waits for this line; a button already down at the first reading after a busy spell
    // would be ignored.
    ASSERT_TRUE(eventually([&] { return logged("are read again") == 1; }));
    press("scan");
    ASSERT_TRUE(eventually([&] { return presses().size() == 1; }));
}

TEST_F(ButtonPollerTest, AMappedSensorTheDeviceLacksIsNamedOnceWithThoseItHas) {
    startPolling({mapping("wrong", "scan-button")});
    ASSERT_TRUE(pollsPass(4));
    // The names come sorted, not in the profile's order, which is scan, button-pressed, start.
    EXPECT_EQ(logged("has no sensor \"scan-button\" (its sensors: \"button-pressed\", \"scan\", "
                     "\"start\")"),
              1u);
}

TEST_F(ButtonPollerTest, OnlyScannersWithAMappingArePolled) {
    ButtonMapping elsewhere = mapping("elsewhere", "scan");
    elsewhere.scanner = "Detached scanner";
    startPolling({elsewhere});
    ASSERT_TRUE(eventually([&] { return logged("is not attached") == 1; }, 15s));
    // With no mappings the poller must not need its callbacks, which are null here, nor count a
    // read or a skip.
    ButtonPoller none(*counting_, claim_, {}, nullptr, nullptr, nullptr);
    EXPECT_EQ(counting_->sensorReads, 0);
    EXPECT_EQ(none.reads() + none.skips(), 0u);
}

}  // namespace
}  // namespace norvane::server::buttons
