#pragma once

#include <chrono>
#include <cstdint>

namespace norvane::server {

// How many activity-log entries one source may write: `burst` at once, then `perSecond` as time
// passes. A peer that makes the server log at the peer's own pace (a flood of unknown scanner
// names, say) then costs a bounded number of entries, while a normal connection, which writes a
// few dozen, loses none.
class LogBudget {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kDefaultBurst = 200;
    static constexpr int kDefaultPerSecond = 20;

    explicit LogBudget(Clock::time_point start, int burst = kDefaultBurst,
                       int perSecond = kDefaultPerSecond);

    // Whether an entry at `now` may be written; each refused one is counted.
    bool take(Clock::time_point now);
    // Entries refused since the last call.
    std::uint64_t takeLeftOut();

  private:
    const double burst_;
    const double perSecond_;
    double available_;
    Clock::time_point last_;
    std::uint64_t leftOut_ = 0;
};

}  // namespace norvane::server
