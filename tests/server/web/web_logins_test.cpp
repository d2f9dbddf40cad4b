/*
 * Drives the login throttle with a clock the tests move by hand, so long waits pass without
 * sleeping. Failures are counted per address, and the tests pin how the delay grows, when the
 * count is forgotten and how many addresses are kept.
 */
#include "server/web/web_logins.h"

#include <gtest/gtest.h>

#include "server/web/password_hash.h"

namespace norvane::server::web {
namespace {

using namespace std::chrono_literals;
using Outcome = WebLogins::Outcome;

class WebLoginsTest : public ::testing::Test {
  protected:
    // Declared ahead of logins_, whose clock reads it through this, so it is initialised before
    // that clock can be called.
    std::chrono::steady_clock::time_point now_{};
    static constexpr std::size_t kMostAddresses = 20;
    WebLogins logins_{{{"anna", hashPassword("secret")}}, [this] { return now_; }, kMostAddresses};
};

TEST_F(WebLoginsTest, FailuresMakeTheAddressWaitLongerEachTime) {
    // Each failure's wait doubles; a try within it is told to wait, and costs no hash.
    std::chrono::milliseconds expected = 1s;
    // The waits run 1 s, 2 s, 4 s and so on up to the cap; twelve doublings reach 4096 s, so the
    // check after the loop needs a cap no higher than that.
    for (int failure = 1; failure <= 12; ++failure) {
        const auto refused = logins_.attempt("10.0.0.5", "anna", "guess");
        ASSERT_EQ(refused.outcome, Outcome::Refused) << failure;
        EXPECT_EQ(refused.delay, expected) << failure;
        // One millisecond before the wait ends even the right password must wait, and that early
        // try must neither lengthen nor clear the delay.
        now_ += refused.delay - 1ms;
        const auto early = logins_.attempt("10.0.0.5", "anna", "secret");
        EXPECT_EQ(early.outcome, Outcome::Wait) << failure;
        EXPECT_EQ(early.delay, 1ms) << failure;
        now_ += 1ms;
        expected = std::min<std::chrono::milliseconds>(expected * 2, WebLogins::kLongestDelay);
    }
    EXPECT_EQ(expected, WebLogins::kLongestDelay);

    // Another address is not held up; the right password admits and forgets the failures.
    EXPECT_EQ(logins_.attempt("10.0.0.6", "anna", "secret").outcome, Outcome::Admitted);
    EXPECT_EQ(logins_.attempt("10.0.0.5", "anna", "secret").outcome, Outcome::Admitted);
    EXPECT_EQ(logins_.attempt("10.0.0.5", "anna", "guess").delay, 1s);
}

TEST_F(WebLoginsTest, NamesThatAreNoUsersAreRefusedAlike) {
    for (const char* user : {"bob", "", "Anna", "anna "}) {
        // Each name comes from an address of its own, so failures do not add up and every delay
        // stays at the first step.
        const auto verdict = logins_.attempt(std::string("10.1.0.") + user, user, "secret");
        EXPECT_EQ(verdict.outcome, Outcome::Refused) << user;
        EXPECT_EQ(verdict.delay, 1s) << user;
    }
}

TEST_F(WebLoginsTest, FailuresAreForgottenAfterAnHourAndTheTableStaysBounded) {
    logins_.attempt("10.0.0.5", "anna", "guess");
    logins_.attempt("10.0.0.5", "anna", "guess");
    // Without the forgetting, this third failure would give 4 s instead of 1 s.
    now_ += WebLogins::kForgetAfter;
    EXPECT_EQ(logins_.attempt("10.0.0.5", "anna", "guess").delay, 1s) << "counted anew";

    for (std::size_t n = 0; n < kMostAddresses + 50; ++n) {
        logins_.attempt("address " + std::to_string(n), "anna", "guess");
        now_ += 1ms;
    }
    EXPECT_EQ(logins_.addressesRemembered(), kMostAddresses);
    // The newest are among those kept.
    EXPECT_EQ(
        logins_.attempt("address " + std::to_string(kMostAddresses + 49), "anna", "secret").outcome,
        Outcome::Wait);
}

TEST(WebUserNames, StandInASettingsLineAndALogEntryAsTheyAre) {
    for (const char* good : {"anna", "a.b_c-d@example.org", "X"}) {
        EXPECT_TRUE(isWebUserName(good)) << good;
    }
    for (const std::string bad : {std::string(), std::string("two words"), std::string("a=b"),
                                  std::string("tab\t"), std::string(65, 'a'), std::string("имя")}) {
        EXPECT_FALSE(isWebUserName(bad)) << bad;
    }
}

}  // namespace
}  // namespace norvane::server::web
