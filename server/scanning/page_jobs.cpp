#include "server/scanning/page_jobs.h"

#include <cstdio>
#include <random>

namespace norvane::server::scanning {

std::string PageJobs::newId() {
    std::random_device random;
    std::string id;
    for (int i = 0; i < 4; ++i) {
        char part[9];
        std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(random()));
        id += part;
    }
    return id;
}

void PageJobs::add(std::shared_ptr<PageJob> job, std::string owner) {
    std::lock_guard lock(mutex_);
    const std::string id = job->id();
    jobs_[id] = Entry{std::move(job), std::move(owner)};
}

std::shared_ptr<PageJob> PageJobs::find(const std::string& id, const std::string& basePath) const {
    std::lock_guard lock(mutex_);
    const auto found = jobs_.find(id);
    if (found == jobs_.end() || found->second.job->basePath() != basePath) {
        return nullptr;
    }
    return found->second.job;
}

void PageJobs::markAsked(const std::string& id) {
    std::lock_guard lock(mutex_);
    if (const auto found = jobs_.find(id); found != jobs_.end()) {
        found->second.asked = true;
    }
}

std::vector<std::shared_ptr<PageJob>> PageJobs::ofDevice(const std::string& basePath) const {
    std::vector<std::shared_ptr<PageJob>> jobs;
    std::lock_guard lock(mutex_);
    for (const auto& [id, entry] : jobs_) {
        if (entry.job->basePath() == basePath) {
            jobs.push_back(entry.job);
        }
    }
    return jobs;
}

void PageJobs::reap(Clock::time_point now, const IdleLimits& limits,
                    const OwnerPresence& ownerPresent) {
    std::vector<std::shared_ptr<PageJob>> forgotten;
    std::vector<std::shared_ptr<PageJob>> running;
    std::vector<std::shared_ptr<PageJob>> ownerGone;
    {
        std::lock_guard lock(mutex_);
        for (auto it = jobs_.begin(); it != jobs_.end();) {
            const std::shared_ptr<PageJob>& job = it->second.job;
            if (job->ended()) {
                const auto last = job->lastRequest();
                if (last && now - *last >= limits.afterwards) {
                    forgotten.push_back(job);
                    it = jobs_.erase(it);
                    continue;
                }
            }
            if (!it->second.asked && !ownerPresent(it->second.owner)) {
                ownerGone.push_back(job);
            }
            running.push_back(job);
            ++it;
        }
    }
    for (const auto& job : ownerGone) {
        job->endIfIdle(now, limits.ownerGone, limits.afterwards,
                       "its client went before asking for a page");
    }
    for (const auto& job : running) {
        job->endIfIdle(now, limits.beforeFirstPage, limits.afterwards);
    }
}

void PageJobs::endAll(std::string_view reason) {
    std::map<std::string, Entry> jobs;
    {
        std::lock_guard lock(mutex_);
        jobs.swap(jobs_);
    }
    for (auto& [id, entry] : jobs) {
        entry.job->end(reason);
    }
}

}  // namespace norvane::server::scanning
