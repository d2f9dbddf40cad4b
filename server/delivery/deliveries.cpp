#include "server/delivery/deliveries.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>

#include "common/caught_fault.h"
#include "common/traced_state.h"

namespace norvane::server::delivery {

namespace {

using SteadyClock = std::chrono::steady_clock;

enum class LaneState { Idle, Sending, Pausing };

std::string_view laneStateName(LaneState state) {
    switch (state) {
        case LaneState::Idle:
            return "idle";
        case LaneState::Sending:
            return "sending";
        case LaneState::Pausing:
            break;
    }
    return "pausing";
}

std::string durationText(std::chrono::milliseconds duration) {
    using namespace std::chrono;
    if (duration < seconds(2)) {
        return std::to_string(duration.count()) + " ms";
    }
    if (duration < minutes(2)) {
        return std::to_string(duration_cast<seconds>(duration).count()) + " s";
    }
    if (duration < hours(2)) {
        return std::to_string(duration_cast<minutes>(duration).count()) + " min";
    }
    return std::to_string(duration_cast<hours>(duration).count()) + " h";
}

std::string namesOf(const SpoolRecord& job) {
    std::string names;
    for (const SpooledFile& file : job.files) {
        names += (names.empty() ? "" : ", ") + file.name;
    }
    return names;
}

std::string forWhom(const SpoolRecord& job) {
    std::string text;
    if (!job.who.empty()) {
        text += " for " + job.who;
    }
    if (!job.scanner.empty()) {
        text += " on " + job.scanner;
    }
    return text;
}

}  // namespace

std::chrono::milliseconds RetryPolicy::pauseAfter(std::uint32_t failures) const {
    std::chrono::milliseconds pause = firstPause;
    for (std::uint32_t i = 1; i < failures && pause < longestPause; ++i) {
        pause *= 2;
    }
    return std::min(pause, longestPause);
}

DeliveryPlaces DeliveryPlaces::in(const std::filesystem::path& stateFolder) {
    return {stateFolder / "spool", stateFolder / "undelivered", stateFolder / "counters"};
}

// One destination: its jobs in the order they are tried, its thread, its spool's bytes.
class Deliveries::Lane {
  public:
    Lane(Deliveries& owner, ReadyDestination destination, const SenderFactory& senders)
        : owner_(owner),
          destination_(std::move(destination)),
          sender_(senders(destination_,
                          [&owner](std::string_view text) { owner.log(std::string(text)); })),
          state_("delivery to " + destination_.settings.name, LaneState::Idle) {}

    // Takes the jobs the spool held at the start and begins delivering.
    void start(std::vector<SpoolRecord> recovered) {
        for (SpoolRecord& job : recovered) {
            bytes_ += job.bytes();
            queue_.push_back(std::move(job));
        }
        thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
    }

    const ReadyDestination& destination() const { return destination_; }

    // Room for `bytes` more in the spool, kept until release or enqueue; false when it is full.
    bool reserve(std::uint64_t bytes, std::string& why) {
        std::lock_guard lock(mutex_);
        const std::uint64_t limit = destination_.settings.spoolLimitBytes;
        if (bytes_ + bytes > limit) {
            constexpr std::uint64_t kMegabyte = 1024 * 1024;
            why = "its spool is full (" + std::to_string(queue_.size()) + " jobs waiting, " +
                  std::to_string((bytes_ + kMegabyte - 1) / kMegabyte) + " MB of " +
                  std::to_string(limit / kMegabyte) + " MB): this scan was not sent there";
            return false;
        }
        bytes_ += bytes;
        return true;
    }
    void release(std::uint64_t bytes) {
        std::lock_guard lock(mutex_);
        bytes_ -= bytes;
    }
    void enqueue(SpoolRecord job, std::uint64_t reserved) {
        {
            std::lock_guard lock(mutex_);
            bytes_ = bytes_ - reserved + job.bytes();
            handedAt_[job.id] = SteadyClock::now();
            queue_.push_back(std::move(job));
        }
        changed_.notify_all();
    }

    std::size_t waiting() const {
        std::lock_guard lock(mutex_);
        return queue_.size();
    }
    std::uint64_t bytes() const {
        std::lock_guard lock(mutex_);
        return bytes_;
    }
    std::size_t delivered() const {
        std::lock_guard lock(mutex_);
        return delivered_;
    }

  private:
    void run(std::stop_token stop) {
        std::unique_lock lock(mutex_);
        while (!stop.stop_requested()) {
            if (queue_.empty()) {
                state_.set(LaneState::Idle, "no job waiting");
                changed_.wait(lock, stop, [this] { return !queue_.empty(); });
                continue;
            }
            if (SteadyClock::now() < pauseUntil_) {
                changed_.wait_until(lock, stop, pauseUntil_, [] { return false; });
                continue;
            }
            SpoolRecord job = queue_.front();
            state_.set(LaneState::Sending, job.id);
            lock.unlock();
            SendOutcome outcome;
            try {
                outcome = sender_->send(job, stop);
            } catch (...) {
                outcome = {false, caughtFaultText()};
            }
            ++job.attempts;
            lock.lock();
            queue_.pop_front();
            if (outcome.delivered) {
                delivered(job, outcome);
            } else if (stop.stop_requested()) {
                keep(job);
                queue_.push_front(std::move(job));
            } else {
                failed(std::move(job), outcome);
            }
        }
    }

    void delivered(const SpoolRecord& job, const SendOutcome& outcome) {
        failures_ = 0;
        bytes_ -= job.bytes();
        ++delivered_;
        std::string after;
        if (const auto handed = handedAt_.find(job.id); handed != handedAt_.end()) {
            after = ", " +
                    durationText(std::chrono::duration_cast<std::chrono::milliseconds>(
                        SteadyClock::now() - handed->second)) +
                    " after it was handed over";
            handedAt_.erase(handed);
        }
        if (job.attempts > 1) {
            after += ", attempt " + std::to_string(job.attempts);
        }
        try {
            owner_.spool_.remove(job);
        } catch (const std::exception& failure) {
            owner_.log("Delivered to " + destination_.settings.name +
                       ", but its spooled copy stays: " + failure.what());
        }
        owner_.log("Delivered " + namesOf(job) + " to " + destination_.settings.name + " (" +
                   std::string(kindName(destination_.settings.kind)) + ")" + forWhom(job) + ": " +
                   outcome.detail + after);
    }

    void failed(SpoolRecord job, const SendOutcome& outcome) {
        ++failures_;
        const std::string attempt =
            "Delivery of " + namesOf(job) + " to " + destination_.settings.name + forWhom(job) +
            " failed (attempt " + std::to_string(job.attempts) + "): " + outcome.detail;
        const auto age = std::chrono::system_clock::now() -
                         std::chrono::system_clock::from_time_t(job.handedOver);
        if (age >= owner_.policy_.keepTrying) {
            bytes_ -= job.bytes();
            handedAt_.erase(job.id);
            try {
                const auto aside = owner_.spool_.giveUp(job);
                owner_.log(
                    attempt + "; given up after " + std::to_string(job.attempts) +
                    " attempts over " +
                    durationText(std::chrono::duration_cast<std::chrono::milliseconds>(age)) +
                    ": its files are kept in " + aside.string());
            } catch (const std::exception& failure) {
                owner_.log(attempt + "; given up, and its files stay in " + job.folder.string() +
                           ": " + failure.what());
            }
            return;
        }
        keep(job);
        const auto pause = owner_.policy_.pauseAfter(failures_);
        pauseUntil_ = SteadyClock::now() + pause;
        state_.set(LaneState::Pausing, "attempt failed");
        owner_.log(attempt + "; next attempt in " + durationText(pause));
        queue_.push_back(std::move(job));
    }

    // What an attempt changed of the job, on the disk.
    void keep(const SpoolRecord& job) {
        try {
            owner_.spool_.update(job);
        } catch (const std::exception& failure) {
            owner_.log("The spool's record of a job for " + destination_.settings.name +
                       " cannot be kept: " + failure.what());
        }
    }

    Deliveries& owner_;
    const ReadyDestination destination_;
    const std::unique_ptr<Sender> sender_;

    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    TracedState<LaneState, laneStateName> state_;
    std::deque<SpoolRecord> queue_;
    // Of the jobs waiting, and of those being handed over.
    std::uint64_t bytes_ = 0;
    std::uint32_t failures_ = 0;
    SteadyClock::time_point pauseUntil_{};
    std::size_t delivered_ = 0;
    // When each job of this run was handed over, for the log's figure.
    std::map<std::string, SteadyClock::time_point> handedAt_;
    // Last: its thread uses everything above.
    std::jthread thread_;
};

Deliveries::Deliveries(DeliveryPlaces places, std::vector<ReadyDestination> destinations,
                       LogWriter log, RetryPolicy policy, SenderFactory senders)
    : spool_(places.spool, places.undelivered),
      counters_(places.counters),
      log_(std::move(log)),
      policy_(policy) {
    // The state folder exists where the server keeps anything; here it may have to be made.
    std::filesystem::create_directories(places.counters.parent_path());
    std::map<std::string, Spool::Recovered> recovered;
    for (ReadyDestination& destination : destinations) {
        const std::string name = destination.settings.name;
        recovered[name] = spool_.recover(name);
        lanes_[name] = std::make_unique<Lane>(*this, std::move(destination), senders);
    }
    for (auto& [name, lane] : lanes_) {
        Spool::Recovered& jobs = recovered[name];
        for (const auto& aside : jobs.setAside) {
            this->log("A spooled job for " + name + " could not be read; it was moved to " +
                      aside.string());
        }
        if (!jobs.records.empty()) {
            const std::size_t count = jobs.records.size();
            this->log(std::to_string(count) + (count == 1 ? " job" : " jobs") + " for " + name +
                      (count == 1 ? " is" : " are") + " still in the spool: delivered now");
        }
        lane->start(std::move(jobs.records));
    }
}

Deliveries::~Deliveries() = default;

void Deliveries::log(const std::string& text) const {
    if (!log_) {
        return;
    }
    try {
        log_(text);
    } catch (...) {
        reportCaughtFault("activity log");
    }
}

bool Deliveries::has(const std::string& destination) const {
    return lanes_.contains(destination);
}

HandOver Deliveries::handOver(const std::string& destination, const JobFacts& job,
                              const std::vector<HandedFile>& files, Handing handing) {
    const std::string from = (job.who.empty() ? std::string() : " from " + job.who) +
                             (job.scanner.empty() ? std::string() : " on " + job.scanner);
    const auto refuse = [&](const std::string& why) {
        HandOver refused{false, "Destination " + destination + ": " + why, {}};
        log("Refused a job for " + destination + from + ": " + why);
        return refused;
    };
    const auto found = lanes_.find(destination);
    if (found == lanes_.end()) {
        return refuse("there is no such destination");
    }
    if (files.empty()) {
        return refuse("the job has no file");
    }
    Lane& lane = *found->second;
    std::uint64_t bytes = 0;
    for (const HandedFile& file : files) {
        std::error_code error;
        const auto size = std::filesystem::file_size(file.path, error);
        if (error) {
            return refuse("its file " + file.path.string() + " cannot be read: " + error.message());
        }
        bytes += size;
    }
    std::string full;
    if (!lane.reserve(bytes, full)) {
        return refuse(full);
    }
    try {
        SpoolRecord record;
        record.destination = destination;
        record.who = job.who;
        record.scanner = job.scanner;
        record.handedOver = std::chrono::system_clock::to_time_t(job.finished);
        record.number = counters_.take(destination);
        std::vector<SpoolEntry> entries;
        HandOver accepted{true, {}, {}};
        for (const HandedFile& file : files) {
            const std::string name =
                withExtensionOf(lane.destination().name.expand(jobFacts(record, file.page)),
                                file.path.filename().string());
            entries.push_back({file.path, name});
            accepted.names.push_back(name);
        }
        lane.enqueue(spool_.add(std::move(record), entries, handing), bytes);
        return accepted;
    } catch (const std::exception& failure) {
        lane.release(bytes);
        return refuse(std::string("the spool cannot take the job: ") + failure.what());
    }
}

std::size_t Deliveries::waiting(const std::string& destination) const {
    const auto found = lanes_.find(destination);
    return found == lanes_.end() ? 0 : found->second->waiting();
}

std::uint64_t Deliveries::spooledBytes(const std::string& destination) const {
    const auto found = lanes_.find(destination);
    return found == lanes_.end() ? 0 : found->second->bytes();
}

std::size_t Deliveries::deliveredJobs(const std::string& destination) const {
    const auto found = lanes_.find(destination);
    return found == lanes_.end() ? 0 : found->second->delivered();
}

}  // namespace norvane::server::delivery
