#include "server/scanner/pause_clock.h"

#include <condition_variable>

namespace norvane::server {

namespace {

class SteadyPauseClock : public PauseClock {
  public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }

    void sleepUntil(std::unique_lock<std::mutex>& lock, std::stop_token stop,
                    TimePoint deadline) override {
        // Nobody notifies: the wait ends at the deadline or when a stop is requested.
        std::condition_variable_any never;
        never.wait_until(lock, stop, deadline, [] { return false; });
    }
};

}  // namespace

PauseClock& PauseClock::steady() {
    static SteadyPauseClock clock;
    return clock;
}

}  // namespace norvane::server
