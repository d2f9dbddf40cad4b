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

// Encodes the strips of pages on worker threads while the rows of the next strips arrive, and
// hands the encoded strips back in the order they were given, on the caller's thread (so that a
// library that writes the file, such as libtiff, is only ever called from there). At most a few
// strips are under way at once, in buffers that are reused, so memory does not grow with the
// page. The workers run a few nice steps below the thread that made the pipeline.
class StripPipeline {
  public:
    // Encodes the strip given as `index` from `raw` into `encoded` (empty, with room kept from
    // earlier strips); throws to stop the page. Runs on a worker thread.
    using StripCoder = std::function<void(std::uint32_t index, const std::vector<std::uint8_t>& raw,
                                          std::vector<std::uint8_t>& encoded)>;
    // Makes a worker's coder, on the worker's own thread (its tables are then its thread's).
    using CoderMaker = std::function<StripCoder()>;
    // Takes strip `index` of the page under way, encoded; throws to stop the page.
    using StripWriter =
        std::function<void(std::uint32_t index, const std::vector<std::uint8_t>& encoded)>;

    // `workers` threads (at least one), started at once; at most `mostUnderWay` strips (at least
    // one more than the workers, twice as many when 0) given and not yet written.
    StripPipeline(unsigned workers, CoderMaker makeCoder, std::size_t mostUnderWay = 0);
    // Waits for the strip each worker is encoding, then ends the workers.
    ~StripPipeline();
    StripPipeline(const StripPipeline&) = delete;
    StripPipeline& operator=(const StripPipeline&) = delete;

    // An empty buffer to fill with the bytes of the next strip.
    std::vector<std::uint8_t> emptyBuffer();
    // Queues strip `index`; while too many strips are under way, waits for the oldest and
    // writes it (and any finished after it) through `write`.
    void submit(std::uint32_t index, std::vector<std::uint8_t> strip, const StripWriter& write);
    // Writes the oldest strips that are encoded already, in order, without waiting for any.
    void writeEncoded(const StripWriter& write);
    // Writes every strip still under way, in order. An encoder's failure is thrown here or from
    // submit or writeEncoded; the strips after it are dropped.
    void finish(const StripWriter& write);
    // Drops every strip under way unwritten (a page given up), once no worker holds one.
    void drop();

  private:
    struct Strip;
    void work();
    void writeOldest(std::unique_lock<std::mutex>& lock, const StripWriter& write);
    void dropAll(std::unique_lock<std::mutex>& lock);

    std::size_t mostUnderWay_;
    CoderMaker makeCoder_;
    std::mutex mutex_;
    std::condition_variable toEncode_;
    std::condition_variable encoded_;
    std::deque<std::unique_ptr<Strip>> underWay_;  // in the order given
    std::deque<Strip*> waiting_;                   // not yet taken by a worker
    std::vector<std::vector<std::uint8_t>> spareRaw_;
    std::vector<std::vector<std::uint8_t>> spareEncoded_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

// How many processors this process may run on (its affinity, as `taskset` sets it), at least 1.
unsigned usableProcessors();

}  // namespace norvane::server
