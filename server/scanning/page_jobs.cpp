/*
 * Holds page jobs in one map keyed by id, guarded by one mutex, and gives them out by base path
 * and client. A job enters through add(), which also thins out the finished jobs of its device,
 * and leaves there, in reap() or in endAll(). Clients are compared by http::addressKey, not by the
 * raw address. Jobs are ended, and removed ones released, outside the mutex, so that a slow ending
 * does not hold up lookups.
 */
#include "server/scanning/page_jobs.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <set>

#include "server/http/peer_admission.h"

namespace norvane::server::scanning {

std::string PageJobs::newId() {
    std::random_device random;
    std::uint8_t bytes[16];
    for (std::size_t i = 0; i < sizeof bytes; i += 4) {
        const auto word = static_cast<std::uint32_t>(random());
        for (std::size_t j = 0; j < 4; ++j) {
            bytes[i + j] = static_cast<std::uint8_t>(word >> (8 * j));
        }
    }
    // A random UUID (version 4, RFC 4122's variant).
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    // The mask keeps the low six bits, so the digit after the third hyphen is 8, 9, a or b: 0xFF
    // becomes 0xBF, 0x12 becomes 0x92.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    std::string id;
    for (std::size_t i = 0; i < sizeof bytes; ++i) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
        id += digits;
        // Hyphens after 4, 6, 8 and 10 bytes give the groups of 8-4-4-4-12 digits.
        if (i == 3 || i == 5 || i == 7 || i == 9) {
            id += '-';
        }
    }
    return id;
}

void PageJobs::add(std::shared_ptr<PageJob> job, std::string owner) {
    // Forgotten jobs go once the mutex is free: a job's end may take its time.
    std::vector<std::shared_ptr<PageJob>> forgotten;
    // Declared after `forgotten`, so destroyed before it: the mutex is released first, then the
    // dropped jobs go.
    std::lock_guard lock(mutex_);
    // The id and base path are copied out here because `job` is moved into its entry below and is
    // null afterwards.
    const std::string id = job->id();
    const std::string basePath = job->basePath();
    std::string key = http::addressKey(owner);
    jobs_[id] = Entry{std::move(job), std::move(owner), std::move(key)};
    forgetOldEndedLocked(basePath, forgotten);
}

void PageJobs::forgetOldEndedLocked(const std::string& basePath,
                                    std::vector<std::shared_ptr<PageJob>>& forgotten) {
    std::vector<std::map<std::string, Entry>::iterator> done;
    for (auto it = jobs_.begin(); it != jobs_.end(); ++it) {
        if (it->second.job->basePath() == basePath && it->second.job->finished()) {
            done.push_back(it);
        }
    }
    if (done.size() <= kKeptEndedJobs) {
        return;
    }
    // The newest first. Beyond the kept ones, a client's latest job stays as well, so that jobs
    // others make in a row never take away the one a client is about to delete or look up.
    std::sort(done.begin(), done.end(), [](const auto& a, const auto& b) {
        return a->second.job->created() > b->second.job->created();
    });
    std::set<std::string> owners;
    for (std::size_t i = 0; i < done.size(); ++i) {
        // Owners of the kept jobs are noted too. With ten finished jobs, the one at index 8 goes
        // if its owner also has one among the first eight, and stays if this is the first of that
        // owner.
        const bool latestOfItsOwner = owners.insert(done[i]->second.ownerKey).second;
        if (i >= kKeptEndedJobs && !latestOfItsOwner) {
            // Moved out before the erase, so that the job outlives its entry and is not destroyed
            // under the mutex. Erasing from a map leaves the other iterators in `done` valid.
            forgotten.push_back(std::move(done[i]->second.job));
            jobs_.erase(done[i]);
        }
    }
}

std::shared_ptr<PageJob> PageJobs::find(const std::string& id, const std::string& basePath,
                                        const std::string& asker) const {
    std::lock_guard lock(mutex_);
    const auto found = jobs_.find(id);
    // An unknown id, another device's job and another client's job all give the same null, so the
    // asker cannot tell them apart.
    if (found == jobs_.end() || found->second.job->basePath() != basePath ||
        found->second.ownerKey != http::addressKey(asker)) {
        return nullptr;
    }
    return found->second.job;
}

std::vector<PageJobs::Listed> PageJobs::ofDevice(const std::string& basePath,
                                                 const std::string& asker) const {
    std::vector<Listed> jobs;
    const std::string askerKey = http::addressKey(asker);
    std::lock_guard lock(mutex_);
    // The list comes in the order of the ids, which are random, not by age, and includes ended
    // jobs still kept.
    for (const auto& [id, entry] : jobs_) {
        if (entry.job->basePath() == basePath) {
            jobs.push_back({entry.job, entry.ownerKey == askerKey});
        }
    }
    return jobs;
}

void PageJobs::reap(Clock::time_point now, const IdleLimits& limits) {
    std::vector<std::shared_ptr<PageJob>> forgotten;
    std::vector<std::shared_ptr<PageJob>> running;
    {
        std::lock_guard lock(mutex_);
        for (auto it = jobs_.begin(); it != jobs_.end();) {
            const std::shared_ptr<PageJob>& job = it->second.job;
            if (job->ended()) {
                const auto last = job->lastRequest();
                // An ended job without a recorded request has no age to measure, so it stays in
                // the map.
                if (last && now - *last >= limits.afterwards) {
                    // Copied before the erase, since `job` refers into the entry that the erase
                    // destroys.
                    forgotten.push_back(job);
                    it = jobs_.erase(it);
                    continue;
                }
            }
            running.push_back(job);
            ++it;
        }
    }
    // The copied pointers keep these jobs alive here even if another thread removes them from the
    // map meanwhile.
    for (const auto& job : running) {
        job->endIfIdle(now, limits.beforeFirstPage, limits.afterwards);
    }
}

void PageJobs::endAll(std::string_view reason) {
    std::map<std::string, Entry> jobs;
    {
        std::lock_guard lock(mutex_);
        // Taking the whole map at once means that find() no longer returns these jobs while they
        // are being ended.
        jobs.swap(jobs_);
    }
    for (auto& [id, entry] : jobs) {
        entry.job->end(reason);
    }
}

}  // namespace norvane::server::scanning
