#include "server/web/web_sessions.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace norvane::server::web {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class WebSessionsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("norvane-web-sessions-" + std::to_string(::getpid()));
        // The folder is cleared but not created, which leaves creating it to the store.
        fs::remove_all(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    // The sessions' time, which the test moves on.
    WebSessions::Clock clock() {
        return [this] { return now_; };
    }

    // Puts the session's cookie between two others, as a browser with several cookies would send
    // it. It only builds text and does not count as a use.
    static std::string cookieHeader(const WebSession& session) {
        return "theme=dark; " + std::string(WebSessions::kCookieName) + "=" + session.id +
               "; other=1";
    }

    static std::shared_ptr<WebSession> create(WebSessions& sessions,
                                              const std::string& peer = kBrowser) {
        return sessions.create(peer).session;
    }

    static constexpr const char* kBrowser = "127.0.0.1";

    fs::path root_;
    std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::now();
};

TEST_F(WebSessionsTest, ABrowserFindsOnlyTheSessionItsCookieNames) {
    WebSessions sessions(root_, 1h, 8, 8);
    const auto first = create(sessions);
    const auto second = create(sessions);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->id, second->id);
    EXPECT_NE(first->token, second->token);
    EXPECT_NE(first->folder, second->folder);
    EXPECT_EQ(fs::status(first->folder).permissions(), fs::perms::owner_all);

    EXPECT_EQ(sessions.find(cookieHeader(*first), kBrowser), first);
    EXPECT_EQ(sessions.find(cookieHeader(*second), kBrowser), second);
    for (const std::string& header :
         {std::string(), std::string("norvane-session="), "norvane-session=" + first->token,
          "xnorvane-session=" + first->id, "norvane-session=" + first->id + "0"}) {
        EXPECT_EQ(sessions.find(header, kBrowser), nullptr) << header;
    }

    const std::string cookie = WebSessions::cookieOf(*first, false);
    EXPECT_EQ(cookie, "norvane-session=" + first->id + "; Path=/; HttpOnly; SameSite=Strict");
    EXPECT_TRUE(WebSessions::cookieOf(*first, true).ends_with("; Secure"));
}

TEST_F(WebSessionsTest, AnUnusedSessionGoesWithItsPages) {
    WebSessions sessions(root_, 200ms, 8, 8, clock());
    auto idle = create(sessions);
    const auto used = create(sessions);
    const fs::path idleFolder = idle->folder;
    std::ofstream(idleFolder / "page-1-1.jpg") << "page";
    const std::string idleCookie = cookieHeader(*idle);
    const std::string usedCookie = cookieHeader(*used);
    std::weak_ptr<WebSession> idleSession = idle;
    idle.reset();
    for (int step = 1; step <= 4; ++step) {
        now_ += 80ms;
        ASSERT_TRUE(sessions.find(usedCookie, kBrowser));
        sessions.dropIdle();
        // Kept for its lifetime, not a moment less.
        EXPECT_EQ(sessions.count(), step * 80ms < 200ms ? 2U : 1U) << step;
    }
    EXPECT_EQ(sessions.find(idleCookie, kBrowser), nullptr);
    EXPECT_TRUE(idleSession.expired());
    EXPECT_FALSE(fs::exists(idleFolder));
    EXPECT_TRUE(sessions.find(usedCookie, kBrowser));
    EXPECT_EQ(sessions.count(), 1U);
}

TEST_F(WebSessionsTest, ManyBrowsersCostABoundedNumberOfSessions) {
    WebSessions sessions(root_, 1h, 3, 3, clock());
    const auto oldest = create(sessions);
    now_ += 1ms;
    const auto middle = create(sessions);
    now_ += 1ms;
    const auto newest = create(sessions);
    const std::string oldestCookie = cookieHeader(*oldest);
    const fs::path oldestFolder = oldest->folder;
    // The oldest was used last, so the middle one is the one unused longest.
    now_ += 5ms;
    ASSERT_TRUE(sessions.find(oldestCookie, kBrowser));
    const std::string middleCookie = cookieHeader(*middle);
    create(sessions);
    EXPECT_EQ(sessions.count(), 3U);
    EXPECT_TRUE(sessions.find(oldestCookie, kBrowser));
    EXPECT_EQ(sessions.find(middleCookie, kBrowser), nullptr);
    EXPECT_TRUE(fs::exists(oldestFolder));

    sessions.drop(oldest->id);
    EXPECT_EQ(sessions.find(oldestCookie, kBrowser), nullptr);
    EXPECT_EQ(sessions.count(), 2U);
}

// A cookie read on the network, or planted in another browser, opens nothing from another
// address; an IPv6 browser keeps its session across the addresses of its /64 network.
TEST_F(WebSessionsTest, ASessionIsFoundOnlyFromTheAddressItWasGivenTo) {
    WebSessions sessions(root_, 1h, 8, 8);
    const auto v4 = create(sessions, "192.168.1.20");
    const auto v6 = create(sessions, "fd00:1:2:3::20");
    const struct {
        std::shared_ptr<WebSession> session;
        const char* peer;
        bool found;
    } cases[] = {
        {v4, "192.168.1.20", true},        {v4, "192.168.1.21", false},
        {v4, "::ffff:192.168.1.20", true}, {v6, "fd00:1:2:3:a:b:c:d", true},
        {v6, "fd00:1:2:4::20", false},     {v6, "192.168.1.20", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sessions.find(cookieHeader(*c.session), c.peer) != nullptr, c.found) << c.peer;
    }
}

// Newcomers take the places of sessions without pages, their own address's first when it has
// its share: many cookieless requests, from one address or many, never cost a browser its pages.
// With every session holding pages, a newcomer is refused.
TEST_F(WebSessionsTest, SessionsHoldingPagesAreNeverDroppedForNewcomers) {
    WebSessions sessions(root_, 1h, 6, 2, clock());
    const auto keeper = create(sessions);
    keeper->pages.push_back({keeper->folder / "page-1-1.jpg", "image/jpeg", 10, 10, 75});
    for (int i = 0; i < 200; ++i) {
        now_ += 1ms;
        ASSERT_TRUE(create(sessions, "127.0.1." + std::to_string(i % 5 + 1))) << i;
        ASSERT_LE(sessions.count(), 6U);
    }
    EXPECT_EQ(sessions.find(cookieHeader(*keeper), kBrowser), keeper);
    EXPECT_EQ(sessions.usage(keeper->owner).address, 0U) << "its folder holds no file yet";

    // One address beyond its share drops its own session unused longest, not another's.
    const auto first = create(sessions, "127.0.0.9");
    now_ += 1ms;
    const auto second = create(sessions, "127.0.0.9");
    now_ += 1ms;
    ASSERT_TRUE(create(sessions, "127.0.0.9"));
    EXPECT_EQ(sessions.find(cookieHeader(*first), "127.0.0.9"), nullptr);
    EXPECT_EQ(sessions.find(cookieHeader(*second), "127.0.0.9"), second);

    // Every place taken by a session with pages: the newcomer is told so.
    WebSessions full(root_ / "full", 1h, 2, 2, clock());
    for (const char* peer : {"127.0.2.1", "127.0.2.2"}) {
        const auto session = create(full, peer);
        session->pages.push_back({session->folder / "page-1-1.jpg", "image/jpeg", 10, 10, 75});
    }
    const WebSessions::Created refused = full.create("127.0.2.3");
    EXPECT_FALSE(refused.session);
    EXPECT_TRUE(refused.full);
    EXPECT_EQ(full.count(), 2U);
}

}  // namespace
}  // namespace norvane::server::web
