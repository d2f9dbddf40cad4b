/*
 * Token bucket that refills by elapsed time, spends one token per accepted entry and counts
 * refusals until they are collected.
 */
#include "server/shell/log_budget.h"

#include <algorithm>
#include <utility>

namespace norvane::server {

LogBudget::LogBudget(Clock::time_point start, int burst, int perSecond)
    : burst_(burst), perSecond_(perSecond), available_(burst), last_(start) {}

bool LogBudget::take(Clock::time_point now) {
    if (now > last_) {
        const std::chrono::duration<double> passed = now - last_;
        // With burst 200 and 20 per second, 0.5 s adds 10, capped at 200.
        available_ = std::min(burst_, available_ + passed.count() * perSecond_);
        last_ = now;
    }
    if (available_ >= 1) {
        available_ -= 1;
        return true;
    }
    ++leftOut_;
    return false;
}

std::uint64_t LogBudget::takeLeftOut() {
    return std::exchange(leftOut_, 0);
}

}  // namespace norvane::server
