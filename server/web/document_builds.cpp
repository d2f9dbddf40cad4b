/*
 * Runs submitted builds on a fixed set of threads fed by one bounded, first-in first-out queue.
 * submit() adds a build under the mutex and wakes one worker; work() takes the front build and
 * runs it with the lock released, so others can be submitted meanwhile. Destruction joins the
 * workers before it tells the leftover builds that they were not run.
 */
#include "server/web/document_builds.h"

namespace norvane::server::web {

DocumentBuilds::DocumentBuilds(std::size_t threads, std::size_t queued) : queued_(queued) {
    for (std::size_t i = 0; i < threads; ++i) {
        threads_.emplace_back([this] { work(); });
    }
}

DocumentBuilds::~DocumentBuilds() {
    std::deque<Build> left;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Emptied under the lock, so no worker can still start one of these.
        left.swap(queue_);
    }
    added_.notify_all();
    for (std::thread& thread : threads_) {
        thread.join();
    }
    for (Build& build : left) {
        build(false);
    }
}

bool DocumentBuilds::submit(Build build) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || queue_.size() >= queued_) {
            return false;
        }
        queue_.push_back(std::move(build));
    }
    added_.notify_one();
    return true;
}

std::size_t DocumentBuilds::finished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

void DocumentBuilds::work() {
    while (true) {
        Build build;
        {
            std::unique_lock lock(mutex_);
            added_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // Stopping wins over a queue that still has builds.
            if (stopping_) {
                return;
            }
            build = std::move(queue_.front());
            queue_.pop_front();
        }
        build(true);
        // What the build held goes before it counts as finished.
        build = nullptr;
        std::lock_guard lock(mutex_);
        ++finished_;
    }
}

}  // namespace norvane::server::web
