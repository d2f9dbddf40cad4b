#include "server/scanner/serialized_scanner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <future>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "common/trace.h"
#include "tests/common/captured_standard_error.h"
#include "tests/eventually.h"
#include "tests/fakes/fake_scanner.h"

namespace norvane::server {
namespace {

using namespace std::chrono_literals;
using norvane::testing::CapturedStandardError;
using norvane::testing::eventually;
using norvane::testing::FakeScanner;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A clock that moves only when the test moves it, and tells what sleeps on it.
class ManualClock : public PauseClock {
  public:
    TimePoint now() const override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    void sleepUntil(std::unique_lock<std::mutex>& caller, std::stop_token stop,
                    TimePoint deadline) override {
        caller.unlock();
        {
            std::unique_lock lock(mutex_);
            deadlines_.push_back(deadline);
            moved_.wait(lock, stop, [&] { return now_ >= deadline; });
            deadlines_.erase(std::ranges::find(deadlines_, deadline));
        }
        caller.lock();
    }

    void advance(std::chrono::milliseconds by) {
        {
            std::lock_guard lock(mutex_);
            now_ += by;
        }
        moved_.notify_all();
    }
    // Whether a sleep until `deadline` is under way.
    bool sleepingUntil(TimePoint deadline) const {
        std::lock_guard lock(mutex_);
        return std::ranges::find(deadlines_, deadline) != deadlines_.end();
    }
    bool sleeping() const {
        std::lock_guard lock(mutex_);
        return !deadlines_.empty();
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable_any moved_;
    TimePoint now_{std::chrono::hours(1)};
    std::vector<TimePoint> deadlines_;
};

// A fake whose device list may change while the refresher reads it, whose enumeration can be held
// at a gate, and which notices when two of its calls overlap.
class WatchedScanner : public FakeScanner {
  public:
    void attach(std::vector<std::string> devices) {
        std::lock_guard lock(devicesMutex_);
        devices_ = std::move(devices);
    }
    void failEnumerations(bool fail) { failing_ = fail; }
    void holdEnumerations() { gate_.lock(); }
    void releaseEnumerations() { gate_.unlock(); }
    bool enumerating() const { return enumerating_; }

    bool listSources() override {
        const Inside inside(*this);
        enumerating_ = true;
        std::lock_guard gate(gate_);
        enumerating_ = false;
        std::this_thread::sleep_for(enumerationTime);
        {
            std::lock_guard lock(devicesMutex_);
            enumerationStarts_.push_back(clock->now());
        }
        ++enumerationsStarted;
        if (failing_) {
            throw std::runtime_error("backend failed");
        }
        std::lock_guard lock(devicesMutex_);
        listed_ = devices_;
        next_ = 0;
        return !listed_.empty();
    }
    std::optional<std::string> nextSourceName() override {
        if (next_ >= listed_.size()) {
            return std::nullopt;
        }
        return listed_[next_++];
    }
    bool openSource(const std::string& name) override {
        const Inside inside(*this);
        return FakeScanner::openSource(name);
    }
    TwainState state() override {
        const Inside inside(*this);
        std::this_thread::sleep_for(100us);
        return FakeScanner::state();
    }

    void knowSources(const std::vector<ListedSource>& sources) override {
        std::lock_guard lock(devicesMutex_);
        known_.clear();
        for (const ListedSource& source : sources) {
            known_.push_back(source.name);
        }
    }
    std::vector<std::string> known() {
        std::lock_guard lock(devicesMutex_);
        return known_;
    }
    // When the first enumeration after `moment` started; nothing when none has.
    std::optional<PauseClock::TimePoint> enumerationStartAfter(PauseClock::TimePoint moment) {
        std::lock_guard lock(devicesMutex_);
        const auto start = std::ranges::find_if(
            enumerationStarts_, [moment](auto started) { return started > moment; });
        if (start == enumerationStarts_.end()) {
            return std::nullopt;
        }
        return *start;
    }

    const PauseClock* clock = &PauseClock::steady();
    std::chrono::microseconds enumerationTime{0};
    std::atomic<int> enumerationsStarted{0};
    std::atomic<int> overlaps{0};

  private:
    struct Inside {
        explicit Inside(WatchedScanner& scanner) : scanner(scanner) {
            if (scanner.inside_.fetch_add(1) != 0) {
                ++scanner.overlaps;
            }
        }
        ~Inside() { --scanner.inside_; }
        WatchedScanner& scanner;
    };

    std::mutex devicesMutex_;
    std::vector<std::string> devices_;
    std::vector<std::string> listed_;
    std::vector<std::string> known_;
    std::vector<PauseClock::TimePoint> enumerationStarts_;
    std::size_t next_ = 0;
    std::atomic<bool> failing_{false};
    std::mutex gate_;
    std::atomic<bool> enumerating_{false};
    std::atomic<int> inside_{0};
};

std::vector<std::string> listOf(ScannerAccess& scanner) {
    std::vector<std::string> names;
    if (scanner.listSources()) {
        while (auto name = scanner.nextSourceName()) {
            names.push_back(*name);
        }
    }
    return names;
}

// Waits until `count` enumerations have ended; the limit only keeps a broken build from hanging.
void waitForEnumerations(const SerializedScanner& scanner, std::size_t count) {
    ASSERT_TRUE(eventually([&] { return scanner.enumerations() >= count; }, 30s))
        << scanner.enumerations() << " of " << count;
}

TEST(SerializedScannerTest, ListFollowsTheDevicesAfterARefresh) {
    WatchedScanner inner;
    inner.attach({"test:0", "test:1"});
    SerializedScanner scanner(inner, 5ms);
    EXPECT_THAT(listOf(scanner), ElementsAre("test:0", "test:1"));

    inner.attach({"test:1", "usb:new"});
    // The enumeration under way may have read the old devices; the one after it has not.
    waitForEnumerations(scanner, scanner.enumerations() + 2);
    EXPECT_THAT(listOf(scanner), ElementsAre("test:1", "usb:new"));

    inner.attach({});
    waitForEnumerations(scanner, scanner.enumerations() + 2);
    EXPECT_FALSE(scanner.listSources());
}

// The fault goes to standard error once, though the refresher meets it again at every pause; a
// list in between makes the next failure news again.
TEST(SerializedScannerTest, FailedEnumerationKeepsTheLastListAndIsReportedOnce) {
    const CapturedStandardError standardError;
    WatchedScanner inner;
    inner.attach({"test:0"});
    {
        SerializedScanner scanner(inner, 1ms);
        EXPECT_THAT(listOf(scanner), ElementsAre("test:0"));

        inner.failEnumerations(true);
        inner.attach({"test:1"});
        waitForEnumerations(scanner, scanner.enumerations() + 3);
        EXPECT_THAT(listOf(scanner), ElementsAre("test:0"));

        inner.failEnumerations(false);
        waitForEnumerations(scanner, scanner.enumerations() + 2);
        inner.failEnumerations(true);
        waitForEnumerations(scanner, scanner.enumerations() + 2);
    }
    const std::string line = std::string(program_invocation_short_name) +
                             ": device enumeration failed: backend failed\n";
    EXPECT_EQ(standardError.text(), line + line);
}

TEST(SerializedScannerTest, FailedEnumerationAsideIsReportedOnceToo) {
    const CapturedStandardError standardError;
    FakeScanner inner;
    std::atomic<int> calls{0};
    {
        SerializedScanner scanner(
            inner,
            [&calls](std::stop_token) -> std::optional<std::vector<ListedSource>> {
                if (++calls == 1) {
                    return std::vector<ListedSource>{{"test:0"}};
                }
                throw std::runtime_error("helper ended");
            },
            1ms);
        EXPECT_THAT(listOf(scanner), ElementsAre("test:0"));
        waitForEnumerations(scanner, scanner.enumerations() + 3);
        EXPECT_THAT(listOf(scanner), ElementsAre("test:0"));
    }
    EXPECT_EQ(standardError.text(), std::string(program_invocation_short_name) +
                                        ": device enumeration failed: helper ended\n");
}

TEST(SerializedScannerTest, ListOnlyConnectionDoesNotWaitForAnEnumeration) {
    WatchedScanner inner;
    inner.attach({"test:0"});
    SerializedScanner scanner(inner, 1ms);
    waitForEnumerations(scanner, 1);
    inner.holdEnumerations();
    // Once the next enumeration reaches the gate, it holds the layer until released.
    ASSERT_TRUE(eventually([&] { return inner.enumerating(); }));

    auto connection = std::async(std::launch::async, [&scanner] {
        scanner.applyConnectionPresets();
        auto names = listOf(scanner);
        scanner.teardown();
        return names;
    });
    const bool finished = connection.wait_for(30s) == std::future_status::ready;
    inner.releaseEnumerations();
    ASSERT_TRUE(finished);
    EXPECT_THAT(connection.get(), ElementsAre("test:0"));
    EXPECT_THAT(inner.calls, IsEmpty()) << "presets and teardown never reached the layer";
}

TEST(SerializedScannerTest, ConnectionCallsReachTheLayerAfterItsPresets) {
    WatchedScanner inner;
    inner.sources = {"test:0"};
    SerializedScanner scanner(inner, 1ms);

    scanner.applyConnectionPresets();
    EXPECT_THAT(inner.calls, IsEmpty());
    EXPECT_TRUE(scanner.openSource("test:0"));
    EXPECT_TRUE(scanner.closeSource());
    scanner.teardown();
    EXPECT_THAT(inner.calls, ElementsAre("applyConnectionPresets", "openSource test:0",
                                         "closeSource", "stopSource", "closeSource",
                                         "closeSourceManager", "unloadSourceManager"));

    // A close as the connection's first command is the client's, not a teardown.
    inner.calls.clear();
    scanner.applyConnectionPresets();
    EXPECT_FALSE(scanner.closeSource());
    scanner.teardown();
    EXPECT_THAT(inner.calls,
                ElementsAre("applyConnectionPresets", "closeSource", "stopSource", "closeSource",
                            "closeSourceManager", "unloadSourceManager"));

    // A second teardown within one connection finds the layer closed already.
    inner.calls.clear();
    scanner.applyConnectionPresets();
    EXPECT_EQ(scanner.state(), kStateSourceManagerOpen);
    scanner.teardown();
    scanner.teardown();
    EXPECT_EQ(inner.teardowns, 3);
}

// The refresher, due to enumerate, finds the layer in use and waits for the teardown: no
// enumeration until then, and one after the pause that follows it.
TEST(SerializedScannerTest, NoEnumerationWhileAConnectionUsesTheLayer) {
    constexpr auto pause = 500ms;
    ManualClock clock;
    WatchedScanner inner;
    inner.clock = &clock;
    inner.sources = {"test:0"};
    SerializedScanner scanner(inner, pause, clock);
    waitForEnumerations(scanner, 1);
    ASSERT_TRUE(eventually([&] { return clock.sleeping(); }));

    scanner.applyConnectionPresets();
    scanner.openSource("test:0");
    const int before = inner.enumerationsStarted;
    clock.advance(pause);
    ASSERT_TRUE(eventually([&] { return scanner.refreshWaitsForTheLayer(); }));
    EXPECT_EQ(inner.enumerationsStarted, before);

    scanner.teardown();
    ASSERT_TRUE(eventually([&] { return clock.sleepingUntil(clock.now() + pause); }));
    EXPECT_EQ(inner.enumerationsStarted, before);
    clock.advance(pause);
    EXPECT_TRUE(eventually([&] { return inner.enumerationsStarted > before; }))
        << "refreshes resume after the teardown";
}

// The refresher waits a pause after a teardown before it enumerates, so a call that follows the
// teardown within that pause (a scan job's error check before its last reply) finds the layer
// free.
TEST(SerializedScannerTest, ConnectionGoingOnAfterItsOwnTeardownIsNotCutIn) {
    constexpr auto pause = 500ms;
    ManualClock clock;
    WatchedScanner inner;
    inner.clock = &clock;
    inner.sources = {"test:0"};
    SerializedScanner scanner(inner, pause, clock);
    waitForEnumerations(scanner, 1);
    ASSERT_TRUE(eventually([&] { return clock.sleeping(); }));

    scanner.applyConnectionPresets();
    scanner.openSource("test:0");
    // Past the pause that follows the first enumeration the refresher waits only for the layer:
    // without the pause after a teardown it would enumerate at once.
    clock.advance(pause + 100ms);
    ASSERT_TRUE(eventually([&] { return scanner.refreshWaitsForTheLayer(); }));
    const auto released = clock.now();
    const int before = inner.enumerationsStarted;
    scanner.teardown();
    ASSERT_TRUE(eventually([&] { return clock.sleepingUntil(released + pause); }));
    scanner.errorPending();
    scanner.teardown();
    EXPECT_EQ(inner.enumerationsStarted, before);

    const std::size_t enumerated = scanner.enumerations();
    clock.advance(pause);
    waitForEnumerations(scanner, enumerated + 1);
    const auto started = inner.enumerationStartAfter(released);
    ASSERT_TRUE(started) << "refreshes resume after the teardown";
    EXPECT_GE(*started - released, pause);
}

TEST(SerializedScannerTest, EnumerationNeverOverlapsACallOfAConnection) {
    WatchedScanner inner;
    inner.attach({"test:0"});
    inner.sources = {"test:0"};
    inner.enumerationTime = 200us;
    SerializedScanner scanner(inner, 0ms);

    for (int connection = 0; connection < 300; ++connection) {
        scanner.applyConnectionPresets();
        scanner.openSource("test:0");
        scanner.state();
        const std::size_t before = scanner.enumerations();
        scanner.teardown();
        // One enumeration between each two connections; the refresher, pausing for no time,
        // is at the next one as the next connection begins.
        ASSERT_TRUE(eventually([&] { return scanner.enumerations() > before; }));
    }
    EXPECT_GT(inner.enumerationsStarted, 1) << "enumerations ran between the connections";
    EXPECT_EQ(inner.overlaps, 0);
}

// With the trace on, each change of a connection's use of the layer is a line with its cause: which
// call took the layer, and the teardown that gave it back.
TEST(SerializedScannerTest, TheTraceTellsWhoUsesTheLayerAndWhy) {
    FakeScanner inner;
    SerializedScanner scanner(inner, 1h);
    waitForEnumerations(scanner, 1);
    std::vector<std::string> lines;
    {
        const CapturedStandardError standardError;
        setTraceOn(true);
        scanner.applyConnectionPresets();
        listOf(scanner);
        scanner.teardown();
        scanner.applyConnectionPresets();
        scanner.openSource("Fake Scanner A");
        scanner.teardown();
        setTraceOn(false);
        std::istringstream text(standardError.text());
        for (std::string line; std::getline(text, line);) {
            lines.push_back(line.substr(line.find("trace: ") + 7));
        }
    }
    EXPECT_THAT(lines,
                ElementsAre("scanner use: free -> presets held back (a connection began)",
                            "scanner use: presets held back -> teardown skipped (teardown before "
                            "any call reached the layer)",
                            "scanner use: teardown skipped -> free (teardown)",
                            "scanner use: free -> presets held back (a connection began)",
                            "scanner use: presets held back -> in use (openSource)",
                            "scanner use: in use -> free (teardown)"));
}

// With an enumerator of its own (a helper process), the layer is not held while devices are
// enumerated: a connection's calls go through while a slow enumeration is under way, a list asked
// for meanwhile waits for that enumeration instead of starting another, and the names found
// reach the list and the layer.
TEST(SerializedScannerTest, EnumerationAsideNeverHoldsAConnection) {
    WatchedScanner inner;
    inner.sources = {"test:0"};
    std::promise<void> enumerationStarted;
    std::promise<void> enumerationMayEnd;
    std::shared_future<void> mayEnd = enumerationMayEnd.get_future().share();
    std::atomic<int> calls{0};
    SerializedScanner scanner(
        inner,
        [&](std::stop_token) -> std::optional<std::vector<ListedSource>> {
            if (calls++ == 0) {
                enumerationStarted.set_value();
            }
            mayEnd.wait();
            return std::vector<ListedSource>{{"test:0"}, {"net:host:test:1"}};
        },
        1h);
    enumerationStarted.get_future().wait();

    auto connection = std::async(std::launch::async, [&] {
        scanner.applyConnectionPresets();
        const std::int32_t opened = scanner.openSource("test:0");
        scanner.teardown();
        return opened;
    });
    // The limit only keeps a broken build from hanging.
    ASSERT_EQ(connection.wait_for(30s), std::future_status::ready)
        << "the connection waited for the enumeration";
    EXPECT_EQ(connection.get(), 1);
    EXPECT_EQ(inner.enumerationsStarted, 0) << "the layer itself was never asked to enumerate";

    auto list = std::async(std::launch::async, [&] { return listOf(scanner); });
    EXPECT_EQ(list.wait_for(0s), std::future_status::timeout) << "a list before the first one";
    enumerationMayEnd.set_value();
    EXPECT_THAT(list.get(), ElementsAre("test:0", "net:host:test:1"));
    EXPECT_EQ(calls, 1) << "the list started an enumeration of its own";
    EXPECT_THAT(inner.known(), ElementsAre("test:0", "net:host:test:1"));
}

// A device a connection holds may be missing from a list found meanwhile (its backend cannot
// open it twice): such a list does not replace the last one; the next one, found while the layer
// is idle, does.
TEST(SerializedScannerTest, ListFoundWhileTheLayerWasUsedIsDropped) {
    WatchedScanner inner;
    inner.sources = {"test:0", "usb:busy"};
    std::promise<void> secondStarted;
    std::promise<void> secondMayEnd;
    std::shared_future<void> mayEnd = secondMayEnd.get_future().share();
    std::atomic<int> calls{0};
    SerializedScanner scanner(
        inner,
        [&](std::stop_token) -> std::optional<std::vector<ListedSource>> {
            const int call = ++calls;
            if (call == 1) {
                return std::vector<ListedSource>{{"test:0"}, {"usb:busy"}};
            }
            if (call == 2) {
                secondStarted.set_value();
                mayEnd.wait();
            }
            return std::vector<ListedSource>{{"test:0"}};
        },
        0ms);
    secondStarted.get_future().wait();
    EXPECT_THAT(listOf(scanner), ElementsAre("test:0", "usb:busy"));

    scanner.applyConnectionPresets();
    EXPECT_TRUE(scanner.openSource("usb:busy"));
    secondMayEnd.set_value();
    waitForEnumerations(scanner, 2);
    EXPECT_THAT(listOf(scanner), ElementsAre("test:0", "usb:busy"));

    scanner.teardown();
    waitForEnumerations(scanner, 3);
    EXPECT_THAT(listOf(scanner), ElementsAre("test:0"));
}

// The end of the layer asks an enumeration under way to give up rather than waiting for it.
TEST(SerializedScannerTest, EndAsksTheEnumerationToStop) {
    WatchedScanner inner;
    std::promise<void> started;
    auto scanner = std::make_unique<SerializedScanner>(
        inner,
        [&](std::stop_token stop) -> std::optional<std::vector<ListedSource>> {
            started.set_value();
            std::mutex mutex;
            std::condition_variable_any stopped;
            std::unique_lock lock(mutex);
            stopped.wait(lock, stop, [] { return false; });
            return std::nullopt;
        },
        0ms);
    started.get_future().wait();
    auto ended = std::async(std::launch::async, [&] { scanner.reset(); });
    EXPECT_EQ(ended.wait_for(30s), std::future_status::ready);
}

}  // namespace
}  // namespace norvane::server
