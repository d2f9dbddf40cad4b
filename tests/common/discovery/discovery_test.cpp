// The announcer and the browser against a real avahi-daemon in a private network.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "common/discovery/service_announcer.h"
#include "common/discovery/service_browser.h"
#include "tests/discovery/private_network.h"
#include "tests/eventually.h"

namespace norvane::discovery {
namespace {

using norvane::testing::eventually;
using norvane::testing::PrivateMdnsDaemons;
using ::testing::HasSubstr;

// Shared by the announcers and browsers here; a found service must report its type in this same
// form, without a domain.
constexpr const char* kType = "_norvane-test._tcp";

// What a browser reported, by full name; safe to read while the discovery thread writes.
class SeenServices {
  public:
    // Both callbacks hold this object's address, so it has to outlive the browser; the tests
    // declare it first. A service reported again under the same full name replaces its entry,
    // which is how a later address takes the place of an earlier one.
    ServiceBrowser::Listener listener() {
        return {[this](const FoundService& service) {
                    std::lock_guard lock(mutex_);
                    services_[service.fullName] = service;
                },
                [this](const FoundService& service) {
                    std::lock_guard lock(mutex_);
                    services_.erase(service.fullName);
                }};
    }
    // Rekeys the services by their bare name and returns a copy, so callers can look through it
    // without the lock. Services that differ only in type or domain would fall together here.
    std::map<std::string, FoundService> byName() {
        std::lock_guard lock(mutex_);
        std::map<std::string, FoundService> named;
        for (const auto& [fullName, service] : services_) {
            named[service.name] = service;
        }
        return named;
    }
    bool has(const std::string& name) { return byName().contains(name); }
    std::size_t size() { return byName().size(); }

  private:
    std::mutex mutex_;
    std::map<std::string, FoundService> services_;
};

// The notes a discovery object wrote.
class Notes {
  public:
    // The function holds this object's address, so Notes must outlive whatever reports to it.
    // Several objects may share one Notes; their lines then stand in the order of arrival.
    DiscoveryReporter reporter() {
        return [this](const std::string& text) {
            std::lock_guard lock(mutex_);
            lines_.push_back(text);
        };
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

class DiscoveryTest : public ::testing::Test {
  protected:
    // The function returns the reason why no private network can be had, or an empty string if
    // there is one. A skip in SetUp keeps the test body from running.
    void SetUp() override {
        if (!norvane::testing::privateNetworkUnavailable().empty()) {
            GTEST_SKIP() << norvane::testing::privateNetworkUnavailable();
        }
    }
};

TEST_F(DiscoveryTest, AnnouncedNamesAreFoundWithPortAndTxtAndGoWhenWithdrawn) {
    PrivateMdnsDaemons daemons;
    SeenServices seen;
    Notes notes;
    // The browser starts before anything is announced, so the names reach it as they appear.
    ServiceBrowser browser(kType, seen.listener(), notes.reporter());
    ServiceAnnouncer announcer(notes.reporter());
    // The names cover a double space, non-ASCII text, and a dot and a backslash, which DNS-SD
    // escapes in full names. Each has to come back exactly as it was given.
    const std::vector<std::string> names{"plain", "name with  spaces", "Сканер в офисе №2",
                                         "dots.and\\backslash"};
    std::vector<ServiceAnnouncer::ServiceId> ids;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Ports run from 9100 to 9103, so services mixed up with each other would show. The note's
        // value itself contains "=" and a space: the key must end at the first "=".
        ids.push_back(announcer.add({kType,
                                     names[i],
                                     static_cast<std::uint16_t>(9100 + i),
                                     {{"ver", "1.2"}, {"note", "a=b c"}}}));
    }
    // The loopback may carry IPv6 too, found a little earlier or later; IPv4 is preferred.
    ASSERT_TRUE(eventually([&] {
        // One snapshot serves both conditions, so the count and the addresses belong to the same
        // moment.
        const auto found = seen.byName();
        return found.size() == names.size() &&
               std::all_of(found.begin(), found.end(),
                           [](const auto& named) { return named.second.address == "127.0.0.1"; });
    })) << seen.size();
    const auto found = seen.byName();
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        // An assertion that ends the test, since at() on the next line would throw for a missing
        // name.
        ASSERT_TRUE(found.contains(names[i]));
        const FoundService& service = found.at(names[i]);
        EXPECT_EQ(service.address, "127.0.0.1");
        EXPECT_EQ(service.port, 9100 + i);
        EXPECT_EQ(service.type, kType);
        using Txt = std::vector<std::pair<std::string, std::string>>;
        EXPECT_EQ(service.txt, (Txt{{"ver", "1.2"}, {"note", "a=b c"}}));
        EXPECT_EQ(announcer.announcedName(ids[i]), names[i]);
    }
    announcer.remove(ids[1]);
    EXPECT_TRUE(eventually([&] { return !seen.has(names[1]); }));
    // Withdrawing one name must leave the other three announced by the same object.
    EXPECT_EQ(seen.size(), names.size() - 1);
    // The front() call is evaluated only if the expectation fails, so it is not reached with an
    // empty list.
    EXPECT_TRUE(notes.lines().empty()) << notes.lines().front();
}

TEST_F(DiscoveryTest, EmptyNameIsTheHostsAndATakenNameGetsTheAlternative) {
    PrivateMdnsDaemons daemons;
    SeenServices seen;
    Notes notes;
    ServiceBrowser browser(kType, seen.listener(), notes.reporter());
    ServiceAnnouncer first(notes.reporter());
    ServiceAnnouncer second(notes.reporter());
    // With an empty name the service goes by the host's, which is "norvane-test" in the private
    // network.
    const auto firstId = first.add({kType, "", 9100, {}});
    // The first service has to be visible before the second is added; otherwise it would be open
    // which of them keeps the plain name.
    ASSERT_TRUE(eventually([&] { return seen.has("norvane-test"); }));
    const auto secondId = second.add({kType, "", 9101, {}});
    ASSERT_TRUE(eventually([&] { return seen.has("norvane-test #2"); }));
    EXPECT_EQ(first.announcedName(firstId), "norvane-test");
    EXPECT_EQ(second.announcedName(secondId), "norvane-test #2");
    EXPECT_EQ(seen.byName().at("norvane-test").port, 9100);
    EXPECT_EQ(seen.byName().at("norvane-test #2").port, 9101);
    // Both announcers and the browser share these notes, so a single line means that just the
    // renaming was reported.
    ASSERT_EQ(notes.lines().size(), 1u);
    EXPECT_THAT(notes.lines()[0], HasSubstr("\"norvane-test #2\""));
}

TEST_F(DiscoveryTest, WithdrawnWhenTheAnnouncerGoes) {
    PrivateMdnsDaemons daemons;
    SeenServices seen;
    Notes notes;
    ServiceBrowser browser(kType, seen.listener(), notes.reporter());
    // Held by pointer so that the announcer can be destroyed while the browser and the daemon go
    // on.
    auto announcer = std::make_unique<ServiceAnnouncer>(notes.reporter());
    announcer->add({kType, "leaving", 9100, {}});
    ASSERT_TRUE(eventually([&] { return seen.has("leaving"); }));
    announcer.reset();
    // The goodbye makes browsers drop it at once, long before its records would expire.
    EXPECT_TRUE(eventually([&] { return !seen.has("leaving"); }, std::chrono::seconds(3)));
}

// A daemon that starts after the programs, or restarts under them, is picked up.
TEST_F(DiscoveryTest, DaemonStartedLaterOrRestartedIsPickedUp) {
    // Starts without avahi-daemon, so both objects are created with nothing to talk to.
    PrivateMdnsDaemons daemons(false);
    SeenServices seen;
    // Separate notes, so that the lines of each object can be counted on their own.
    Notes announcerNotes;
    Notes browserNotes;
    ServiceAnnouncer announcer(announcerNotes.reporter());
    announcer.add({kType, "patient", 9100, {}});
    ServiceBrowser browser(kType, seen.listener(), browserNotes.reporter());
    // Checked without waiting: the note must be there by the time the browser has been
    // constructed.
    ASSERT_EQ(announcerNotes.lines().size(), 1u);
    EXPECT_THAT(announcerNotes.lines()[0], HasSubstr("waits for avahi-daemon"));
    ASSERT_EQ(browserNotes.lines().size(), 1u);

    daemons.startAvahi();
    // Nothing is added or created again after the daemon starts; the existing objects have to
    // connect and announce by themselves.
    ASSERT_TRUE(eventually([&] { return seen.has("patient"); })) << daemons.avahiLog();

    // The announcer notes the daemon gone once it finds it so; a daemon back before then is
    // simply found again, so the restart waits for the note.
    daemons.stopAvahi();
    // The browser must report the service as gone when its daemon stops, although the announcer
    // still wants it announced.
    EXPECT_TRUE(eventually([&] { return !seen.has("patient"); }));
    EXPECT_TRUE(eventually([&] { return announcerNotes.lines().size() == 2u; }))
        << "one more note for the daemon gone";
    daemons.startAvahi();
    EXPECT_TRUE(eventually([&] { return seen.has("patient"); }));
    EXPECT_EQ(announcerNotes.lines().size(), 2u) << "no note for the daemon back";
}

TEST_F(DiscoveryTest, WithoutASystemBusDiscoveryIsOffWithOneNote) {
    Notes notes;
    SeenServices seen;
    {
        // The inner scope destroys both objects before the notes are read, so their destructors
        // are exercised without a bus and the list is final.
        ServiceAnnouncer announcer(notes.reporter());
        // Adding a service while discovery is off must be accepted and must not write a further
        // note.
        announcer.add({kType, "nowhere", 9100, {}});
        ServiceBrowser browser(kType, seen.listener(), notes.reporter());
    }
    ASSERT_EQ(notes.lines().size(), 2u);
    // The announcer is created first, so its note is expected first.
    EXPECT_THAT(notes.lines()[0], HasSubstr("No DNS-SD announcement"));
    EXPECT_THAT(notes.lines()[1], HasSubstr("No DNS-SD browsing"));
}

}  // namespace
}  // namespace norvane::discovery
