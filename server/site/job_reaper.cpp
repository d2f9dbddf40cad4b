/*
 * Runs a round of reaping and chores on its own thread, then sleeps for a pause derived from the
 * first-page limit, until the destructor stops it.
 */
#include "server/site/job_reaper.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace norvane::server::site {

namespace {

// Often enough to keep a job within a quarter of its limit, rarely enough to cost nothing.
std::chrono::milliseconds pauseFor(scanning::PageJobs::Clock::duration limit) {
    // A limit of 400 ms gives 100 ms; 10 s would give 2500 ms and is held to 250.
    return std::clamp(std::chrono::duration_cast<std::chrono::milliseconds>(limit / 4),
                      std::chrono::milliseconds(10), std::chrono::milliseconds(250));
}

}  // namespace

// The thread is the last member, so run() starts with the others already initialized.
JobReaper::JobReaper(scanning::PageJobs& jobs, scanning::PageJobs::IdleLimits limits,
                     std::vector<Chore> chores)
    : jobs_(jobs),
      limits_(limits),
      chores_(std::move(chores)),
      pause_(pauseFor(limits.beforeFirstPage)),
      thread_([this](std::stop_token stop) { run(stop); }) {}

JobReaper::~JobReaper() {
    thread_.request_stop();
    thread_.join();
}

void JobReaper::reapAt(scanning::PageJobs::Clock::time_point now) {
    jobs_.reap(now, limits_);
    for (const Chore& chore : chores_) {
        chore();
    }
}

void JobReaper::run(std::stop_token stop) {
    std::mutex sleeping;
    std::condition_variable_any wake;
    while (!stop.stop_requested()) {
        reapAt(scanning::PageJobs::Clock::now());
        std::unique_lock lock(sleeping);
        // The predicate is never true, so only the pause or a stop request ends the wait; the
        // destructor need not sit out the pause.
        wake.wait_for(lock, stop, pause_, [] { return false; });
    }
}

}  // namespace norvane::server::site
