#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace norvane::server::web {

// Builds the browsers' documents on threads of their own, a few at a time: no handler thread
// builds one, and no number of downloads takes more than these threads and a queue of bounded
// length; a build beyond it is refused, for the browser to ask again.
class DocumentBuilds {
  public:
    // A build: run(true) builds; run(false) tells a build that was never run (the server stops).
    using Build = std::function<void(bool run)>;
    static constexpr std::size_t kThreads = 2;
    static constexpr std::size_t kQueued = 8;

    explicit DocumentBuilds(std::size_t threads = kThreads, std::size_t queued = kQueued);
    // Lets the builds under way finish and tells those still queued that they were not run.
    ~DocumentBuilds();
    DocumentBuilds(const DocumentBuilds&) = delete;
    DocumentBuilds& operator=(const DocumentBuilds&) = delete;

    // False when the queue is full: the build is not taken.
    bool submit(Build build);
    // Builds run so far, for whoever gives freed memory back after them.
    std::size_t finished() const;

  private:
    void work();

    const std::size_t queued_;
    mutable std::mutex mutex_;
    std::condition_variable added_;
    std::deque<Build> queue_;
    bool stopping_ = false;
    std::size_t finished_ = 0;
    std::vector<std::thread> threads_;
};

}  // namespace norvane::server::web
