#pragma once

#include <chrono>
#include <mutex>
#include <stop_token>

namespace norvane::server {

// The time by which the device-list refresher keeps its pauses: the steady clock, or a test's
// clock that moves only when told to.
class PauseClock {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~PauseClock() = default;

    virtual TimePoint now() const = 0;
    // Waits, with `lock` released meanwhile, until `deadline` has come or `stop` is requested.
    virtual void sleepUntil(std::unique_lock<std::mutex>& lock, std::stop_token stop,
                            TimePoint deadline) = 0;

    // The steady clock, shared by every refresher.
    static PauseClock& steady();
};

}  // namespace norvane::server
