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
        fs::remove_all(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    // The sessions' time, which the test moves on.
    WebSessions::Clock clock() {
        return [this] { return now_; };
    }

    static std::string cookieHeader(const WebSession& session) {
        return "theme=dark; " + std::string(WebSessions::kCookieName) + "=" + session.id +
               "; other=1";
    }

    fs::path root_;
    std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::now();
};

TEST_F(WebSessionsTest, ABrowserFindsOnlyTheSessionItsCookieNames) {
    WebSessions sessions(root_, 1h, 8);
    const auto first = sessions.create();
    const auto second = sessions.create();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->id, second->id);
    EXPECT_NE(first->token, second->token);
    EXPECT_NE(first->folder, second->folder);
    EXPECT_EQ(fs::status(first->folder).permissions(), fs::perms::owner_all);

    EXPECT_EQ(sessions.find(cookieHeader(*first)), first);
    EXPECT_EQ(sessions.find(cookieHeader(*second)), second);
    for (const std::string& header :
         {std::string(), std::string("norvane-session="), "norvane-session=" + first->token,
          "xnorvane-session=" + first->id, "norvane-session=" + first->id + "0"}) {
        EXPECT_EQ(sessions.find(header), nullptr) << header;
    }

    const std::string cookie = WebSessions::cookieOf(*first, false);
    EXPECT_EQ(cookie, "norvane-session=" + first->id + "; Path=/; HttpOnly; SameSite=Strict");
    EXPECT_TRUE(WebSessions::cookieOf(*first, true).ends_with("; Secure"));
}

TEST_F(WebSessionsTest, AnUnusedSessionGoesWithItsPages) {
    WebSessions sessions(root_, 200ms, 8, clock());
    auto idle = sessions.create();
    const auto used = sessions.create();
    const fs::path idleFolder = idle->folder;
    std::ofstream(idleFolder / "page-1-1.jpg") << "page";
    const std::string idleCookie = cookieHeader(*idle);
    const std::string usedCookie = cookieHeader(*used);
    std::weak_ptr<WebSession> idleSession = idle;
    idle.reset();
    for (int step = 1; step <= 4; ++step) {
        now_ += 80ms;
        ASSERT_TRUE(sessions.find(usedCookie));
        sessions.dropIdle();
        // Kept for its lifetime, not a moment less.
        EXPECT_EQ(sessions.count(), step * 80ms < 200ms ? 2U : 1U) << step;
    }
    EXPECT_EQ(sessions.find(idleCookie), nullptr);
    EXPECT_TRUE(idleSession.expired());
    EXPECT_FALSE(fs::exists(idleFolder));
    EXPECT_TRUE(sessions.find(usedCookie));
    EXPECT_EQ(sessions.count(), 1U);
}

TEST_F(WebSessionsTest, ManyBrowsersCostABoundedNumberOfSessions) {
    WebSessions sessions(root_, 1h, 3, clock());
    const auto oldest = sessions.create();
    now_ += 1ms;
    const auto middle = sessions.create();
    now_ += 1ms;
    const auto newest = sessions.create();
    const std::string oldestCookie = cookieHeader(*oldest);
    const fs::path oldestFolder = oldest->folder;
    // The oldest was used last, so the middle one is the one unused longest.
    now_ += 5ms;
    ASSERT_TRUE(sessions.find(oldestCookie));
    const std::string middleCookie = cookieHeader(*middle);
    sessions.create();
    EXPECT_EQ(sessions.count(), 3U);
    EXPECT_TRUE(sessions.find(oldestCookie));
    EXPECT_EQ(sessions.find(middleCookie), nullptr);
    EXPECT_TRUE(fs::exists(oldestFolder));

    sessions.drop(oldest->id);
    EXPECT_EQ(sessions.find(oldestCookie), nullptr);
    EXPECT_EQ(sessions.count(), 2U);
}

}  // namespace
}  // namespace norvane::server::web
