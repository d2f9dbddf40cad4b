#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "server/scanning/page_job.h"

namespace norvane::server::scanning {

// The page jobs that clients made, by id, each with its owner (the address of the client that
// made it, an IPv6 client by its /64 network): a job is found for its owner only, so that nobody
// else takes its pages or ends it. Handlers find their jobs here; the site's reaper ends the jobs
// nobody asks for and forgets the ended ones. Of the jobs that ended with nothing left to send,
// the newest few of each device are kept (for clients that look at the status once their job is
// done), and each client's latest, so that making and ending jobs in a loop grows neither the
// memory nor the status, nor takes another client's job away.
class PageJobs {
  public:
    using Clock = PageJob::Clock;
    // How long a job may go without a request: until its first page, and once a page has been
    // scanned. Whether its client has a connection open meanwhile does not count: clients may
    // use a connection per request, and come back after a while (a person's first click).
    struct IdleLimits {
        Clock::duration beforeFirstPage;
        Clock::duration afterwards;
    };
    // A job of a device, and whether the client that asks is its owner.
    struct Listed {
        std::shared_ptr<PageJob> job;
        bool asker = false;
    };
    // Ended jobs with nothing left to send kept per device.
    static constexpr std::size_t kKeptEndedJobs = 8;

    PageJobs() = default;
    PageJobs(const PageJobs&) = delete;
    PageJobs& operator=(const PageJobs&) = delete;

    // A fresh job id: a random UUID in its usual form, lower case. Clients find their job in the
    // status by the id its URI ends in, so the status's JobUuid is this string as it stands.
    static std::string newId();
    void add(std::shared_ptr<PageJob> job, std::string owner);
    // The job `id` of the device at `basePath` for the client at `asker`; null when there is none,
    // or it is another client's.
    std::shared_ptr<PageJob> find(const std::string& id, const std::string& basePath,
                                  const std::string& asker) const;
    std::vector<Listed> ofDevice(const std::string& basePath, const std::string& asker) const;
    // At `now`: forgets the ended jobs whose last request is `afterwards` old (kept until then,
    // so that a late request finds them), and ends the jobs idle for their limit.
    void reap(Clock::time_point now, const IdleLimits& limits);
    // Ends and forgets every job (the server stops).
    void endAll(std::string_view reason);

  private:
    struct Entry {
        std::shared_ptr<PageJob> job;
        std::string owner;
        // The owner as addresses are compared: an IPv6 address by its /64 network.
        std::string ownerKey;
    };
    // Forgets the oldest of the device's jobs that ended with nothing left to send, beyond the
    // newest kKeptEndedJobs and the latest of each owner. With the mutex held.
    void forgetOldEndedLocked(const std::string& basePath,
                              std::vector<std::shared_ptr<PageJob>>& forgotten);
    mutable std::mutex mutex_;
    std::map<std::string, Entry> jobs_;
};

}  // namespace norvane::server::scanning
