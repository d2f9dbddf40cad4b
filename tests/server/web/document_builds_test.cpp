#include "server/web/document_builds.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "tests/eventually.h"

namespace norvane::server::web {
namespace {

using testing::eventually;

// Builds that hold until the test lets them go.
class Gate {
  public:
    DocumentBuilds::Build build() {
        return [this](bool run) {
            if (!run) {
                ++told_;
                return;
            }
            ++running_;
            std::unique_lock lock(mutex_);
            opened_.wait(lock, [this] { return open_; });
        };
    }
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }
    std::atomic<int> running_{0};
    std::atomic<int> told_{0};

  private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

// However many downloads ask, no more builds run than the threads, a bounded number wait, and
// the rest are refused; builds still waiting when the server stops are told so.
TEST(DocumentBuildsTest, AFewRunAFewWaitAndTheRestAreRefused) {
    Gate gate;
    std::optional<DocumentBuilds> builds(std::in_place, 2, 3);
    ASSERT_TRUE(builds->submit(gate.build()));
    ASSERT_TRUE(builds->submit(gate.build()));
    ASSERT_TRUE(eventually([&] { return gate.running_ == 2; }));
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(builds->submit(gate.build())) << i;
    }
    EXPECT_FALSE(builds->submit(gate.build()));
    EXPECT_EQ(gate.running_, 2);

    gate.open();
    EXPECT_TRUE(eventually([&] { return builds->finished() == 5; }));
    EXPECT_EQ(gate.running_, 5);

    Gate stopping;
    builds.emplace(1, 2);
    ASSERT_TRUE(builds->submit(stopping.build()));
    ASSERT_TRUE(eventually([&] { return stopping.running_ == 1; }));
    ASSERT_TRUE(builds->submit(stopping.build()));
    ASSERT_TRUE(builds->submit(stopping.build()));
    stopping.open();
    builds.reset();
    EXPECT_EQ(stopping.running_ + stopping.told_, 3);
}

}  // namespace
}  // namespace norvane::server::web
