#pragma once

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "server/scanning/page_jobs.h"

namespace norvane::server::site {

// Every moment, on a thread of its own: ends the page jobs nobody asks for, forgets the ended
// ones (see PageJobs::reap), and runs the chores the handlers gave it (the web page ages its
// sessions there).
class JobReaper {
  public:
    using Chore = std::function<void()>;

    JobReaper(scanning::PageJobs& jobs, scanning::PageJobs::IdleLimits limits,
              std::vector<Chore> chores);
    // Stops the thread, after the round under way.
    ~JobReaper();
    JobReaper(const JobReaper&) = delete;
    JobReaper& operator=(const JobReaper&) = delete;

    // One round as at `now`; the thread's rounds take the steady clock's time.
    void reapAt(scanning::PageJobs::Clock::time_point now);

  private:
    void run(std::stop_token stop);

    scanning::PageJobs& jobs_;
    const scanning::PageJobs::IdleLimits limits_;
    const std::vector<Chore> chores_;
    const std::chrono::milliseconds pause_;
    std::jthread thread_;
};

}  // namespace norvane::server::site
