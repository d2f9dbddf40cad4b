#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "server/delivery/file_counter.h"
#include "server/delivery/ready_destination.h"
#include "server/delivery/sender.h"
#include "server/delivery/spool.h"

namespace norvane::server::delivery {

// Who asked for a job, on which scanner, and when it ended (its files' names take that time).
struct JobFacts {
    std::string who;
    std::string scanner;
    std::chrono::system_clock::time_point finished = std::chrono::system_clock::now();
};

// A file of a finished job, and its page's number in the job.
struct HandedFile {
    std::filesystem::path path;
    int page = 1;
};

// Whether the spool took a job, and the names its files are to get; a refusal says why, for the
// one who asked.
struct HandOver {
    bool accepted = false;
    std::string message;
    std::vector<std::string> names;
};

// How failed deliveries are tried again: after `firstPause`, each pause twice the one before up to
// `longestPause`, for `keepTrying` after the job was handed over; then the job is given up and
// kept aside.
struct RetryPolicy {
    std::chrono::milliseconds firstPause{std::chrono::seconds(10)};
    std::chrono::milliseconds longestPause{std::chrono::minutes(30)};
    std::chrono::milliseconds keepTrying{std::chrono::hours(24)};

    // The pause after `failures` failures in a row (at least 1).
    std::chrono::milliseconds pauseAfter(std::uint32_t failures) const;
};

// Where the deliveries keep what they keep: the spool, the jobs given up, the counters.
struct DeliveryPlaces {
    std::filesystem::path spool;
    std::filesystem::path undelivered;
    std::filesystem::path counters;

    // Their places in the server's state folder (state_folder.h).
    static DeliveryPlaces in(const std::filesystem::path& stateFolder);
};

// The delivery of finished jobs to the administrator's destinations. A job's files are handed over
// in a call that returns as soon as they are in the spool (a copy or a link on the state folder's
// disk, flushed), so the scanner is never held for a delivery; each destination has a thread of its
// own that delivers its jobs in turn. A failed attempt is logged and tried again after a pause that
// grows (RetryPolicy), with the destination's other jobs after it; a job that could not be
// delivered for a day is moved aside, logged with where it lies, never deleted. What is still in
// the spool when the server stops is delivered after the next start. Each destination's spool is
// bounded: a job that would go beyond the bound is refused with a message saying so.
//
// Each destination's thread:
//
//   idle ── a job comes ──> sending ── delivered, more waiting ──> sending
//   sending ── delivered, none waiting ──> idle
//   sending ── failed ──> pausing ── the pause is over ──> sending
class Deliveries {
  public:
    using LogWriter = std::function<void(std::string_view)>;
    using SenderFactory =
        std::function<std::unique_ptr<Sender>(const ReadyDestination&, SenderLog)>;

    // Takes up the jobs the spool holds for each destination; throws std::system_error when the
    // spool cannot be read. `log` (the activity log) gets every attempt and every refusal, from
    // the destinations' threads.
    Deliveries(DeliveryPlaces places, std::vector<ReadyDestination> destinations, LogWriter log,
               RetryPolicy policy = {}, SenderFactory senders = makeSender);
    // Ends the attempts under way soon (they are tried again after the next start).
    ~Deliveries();
    Deliveries(const Deliveries&) = delete;
    Deliveries& operator=(const Deliveries&) = delete;

    bool has(const std::string& destination) const;
    HandOver handOver(const std::string& destination, const JobFacts& job,
                      const std::vector<HandedFile>& files, Handing handing = Handing::Copy);

    // For observers: the jobs waiting for a destination, the bytes its spool holds, and the jobs
    // delivered since the start.
    std::size_t waiting(const std::string& destination) const;
    std::uint64_t spooledBytes(const std::string& destination) const;
    std::size_t deliveredJobs(const std::string& destination) const;

  private:
    class Lane;

    void log(const std::string& text) const;

    const Spool spool_;
    FileCounters counters_;
    const LogWriter log_;
    const RetryPolicy policy_;
    std::map<std::string, std::unique_ptr<Lane>> lanes_;
};

}  // namespace norvane::server::delivery
