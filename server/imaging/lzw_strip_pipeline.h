#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace norvane::server {

// Encodes the strips of TIFF pages with LZW on worker threads while the rows of the next strips
// arrive, and hands the encoded strips back in the order they were given, on the caller's
// thread (so that the TIFF library is only ever called from there). At most a few strips are
// under way at once, in buffers that are reused, so memory does not grow with the page.
class LzwStripPipeline {
  public:
    // Takes strip `index` of the page under way, encoded; throws to stop the page.
    using StripWriter =
        std::function<void(std::uint32_t index, const std::vector<std::uint8_t>& encoded)>;

    // `workers` threads (at least one), started at once.
    explicit LzwStripPipeline(unsigned workers);
    // Waits for the strip each worker is encoding, then ends the workers.
    ~LzwStripPipeline();
    LzwStripPipeline(const LzwStripPipeline&) = delete;
    LzwStripPipeline& operator=(const LzwStripPipeline&) = delete;

    // An empty buffer to fill with the bytes of the next strip.
    std::vector<std::uint8_t> emptyBuffer();
    // Queues strip `index`; while too many strips are under way, waits for the oldest and
    // writes it (and any finished after it) through `write`.
    void submit(std::uint32_t index, std::vector<std::uint8_t> strip, const StripWriter& write);
    // Writes every strip still under way, in order. An encoder's failure is thrown here or from
    // submit; the strips after it are dropped.
    void finish(const StripWriter& write);

  private:
    struct Strip;
    void work();
    void writeOldest(std::unique_lock<std::mutex>& lock, const StripWriter& write);
    void dropAll(std::unique_lock<std::mutex>& lock);

    std::size_t mostUnderWay_;
    std::mutex mutex_;
    std::condition_variable toEncode_;
    std::condition_variable encoded_;
    std::deque<std::unique_ptr<Strip>> underWay_;  // in the order given
    std::deque<Strip*> waiting_;                   // not yet taken by a worker
    std::vector<std::vector<std::uint8_t>> spare_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace norvane::server
