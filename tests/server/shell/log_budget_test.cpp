#include "server/shell/log_budget.h"

#include <gtest/gtest.h>

namespace norvane::server {
namespace {

using namespace std::chrono_literals;

TEST(LogBudgetTest, ABurstThenAsManyAsTimeRefills) {
    const auto start = LogBudget::Clock::now();
    LogBudget budget(start, 5, 2);
    int taken = 0;
    for (int i = 0; i < 20; ++i) {
        taken += budget.take(start) ? 1 : 0;
    }
    EXPECT_EQ(taken, 5);
    EXPECT_EQ(budget.takeLeftOut(), 15u);
    EXPECT_EQ(budget.takeLeftOut(), 0u) << "counted once";

    // Two a second come back, never more than the burst.
    EXPECT_FALSE(budget.take(start + 400ms));
    EXPECT_TRUE(budget.take(start + 500ms));
    EXPECT_FALSE(budget.take(start + 500ms));
    taken = 0;
    for (int i = 0; i < 20; ++i) {
        taken += budget.take(start + 1h) ? 1 : 0;
    }
    EXPECT_EQ(taken, 5);
    // A clock read out of order gives nothing back and takes nothing away.
    EXPECT_FALSE(budget.take(start));
}

}  // namespace
}  // namespace norvane::server
