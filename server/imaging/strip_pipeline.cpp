#include "server/imaging/strip_pipeline.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace norvane::server {

namespace {

// How much lower than the thread that made it a worker runs, in nice steps.
constexpr int kEncodingNiceness = 5;

}  // namespace

struct StripPipeline::Strip {
    std::uint32_t index = 0;
    std::vector<std::uint8_t> raw;
    std::vector<std::uint8_t> encoded;
    std::exception_ptr failure;
    bool done = false;
};

StripPipeline::StripPipeline(unsigned workers, CoderMaker makeCoder, std::size_t mostUnderWay)
    : mostUnderWay_(mostUnderWay == 0
                        ? 2 * static_cast<std::size_t>(std::max(1u, workers))
                        : std::max<std::size_t>(mostUnderWay, std::max(1u, workers) + 1)),
      makeCoder_(std::move(makeCoder)) {
    for (unsigned i = 0; i < std::max(1u, workers); ++i) {
        workers_.emplace_back([this] { work(); });
    }
}

StripPipeline::~StripPipeline() {
    {
        std::unique_lock lock(mutex_);
        dropAll(lock);
        stopping_ = true;
    }
    toEncode_.notify_all();
    for (std::thread& worker : workers_) {
        worker.join();
    }
}

void StripPipeline::work() {
    // Reading the device comes before encoding: a scanner whose buffer is not emptied in time
    // stops its motor, and with every processor encoding, the reader waited its turn for each
    // block (up to a fifth of a colour page's time here). Encoding takes what time is left; a
    // worker that may not lower itself encodes as before.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()),
                getpriority(PRIO_PROCESS, 0) + kEncodingNiceness);
    StripCoder encode;
    std::exception_ptr unmade;
    try {
        encode = makeCoder_();
    } catch (...) {
        unmade = std::current_exception();
    }
    std::unique_lock lock(mutex_);
    for (;;) {
        toEncode_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
        if (stopping_) {
            return;
        }
        Strip* strip = waiting_.front();
        waiting_.pop_front();
        lock.unlock();
        try {
            if (unmade) {
                std::rethrow_exception(unmade);
            }
            strip->encoded.clear();
            encode(strip->index, strip->raw, strip->encoded);
        } catch (...) {
            strip->failure = std::current_exception();
        }
        lock.lock();
        strip->done = true;
        encoded_.notify_all();
    }
}

std::vector<std::uint8_t> StripPipeline::emptyBuffer() {
    std::lock_guard lock(mutex_);
    if (spareRaw_.empty()) {
        return {};
    }
    std::vector<std::uint8_t> buffer = std::move(spareRaw_.back());
    spareRaw_.pop_back();
    buffer.clear();
    return buffer;
}

void StripPipeline::submit(std::uint32_t index, std::vector<std::uint8_t> strip,
                           const StripWriter& write) {
    auto next = std::make_unique<Strip>();
    next->index = index;
    next->raw = std::move(strip);
    std::unique_lock lock(mutex_);
    if (!spareEncoded_.empty()) {
        next->encoded = std::move(spareEncoded_.back());
        spareEncoded_.pop_back();
    }
    while (underWay_.size() >= mostUnderWay_ || (!underWay_.empty() && underWay_.front()->done)) {
        writeOldest(lock, write);
    }
    waiting_.push_back(next.get());
    underWay_.push_back(std::move(next));
    toEncode_.notify_one();
}

void StripPipeline::writeEncoded(const StripWriter& write) {
    std::unique_lock lock(mutex_);
    while (!underWay_.empty() && underWay_.front()->done) {
        writeOldest(lock, write);
    }
}

void StripPipeline::finish(const StripWriter& write) {
    std::unique_lock lock(mutex_);
    while (!underWay_.empty()) {
        writeOldest(lock, write);
    }
}

void StripPipeline::drop() {
    std::unique_lock lock(mutex_);
    dropAll(lock);
}

void StripPipeline::writeOldest(std::unique_lock<std::mutex>& lock, const StripWriter& write) {
    encoded_.wait(lock, [this] { return underWay_.front()->done; });
    std::unique_ptr<Strip> oldest = std::move(underWay_.front());
    underWay_.pop_front();
    if (oldest->failure) {
        dropAll(lock);
        std::rethrow_exception(oldest->failure);
    }
    lock.unlock();
    try {
        write(oldest->index, oldest->encoded);
    } catch (...) {
        lock.lock();
        dropAll(lock);
        throw;
    }
    lock.lock();
    spareRaw_.push_back(std::move(oldest->raw));
    spareEncoded_.push_back(std::move(oldest->encoded));
}

// After a failure the page is given up: the strips not yet taken are forgotten, and those being
// encoded are waited for, so that nothing refers to them when they go.
void StripPipeline::dropAll(std::unique_lock<std::mutex>& lock) {
    for (Strip* strip : waiting_) {
        strip->done = true;
    }
    waiting_.clear();
    encoded_.wait(lock, [this] {
        return std::all_of(underWay_.begin(), underWay_.end(),
                           [](const std::unique_ptr<Strip>& strip) { return strip->done; });
    });
    underWay_.clear();
}

unsigned usableProcessors() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
        return std::max(1u, std::thread::hardware_concurrency());
    }
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&allowed)));
}

}  // namespace norvane::server
