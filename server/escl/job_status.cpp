/*
 * Turns a page job's state and progress into the entry that ScannerStatus shows for it. The
 * state's numeric value picks a row of a constant table, and a check at compile time keeps that
 * table in step with the enum, so the lookup needs no search. The job's id and URI are filled in
 * for its owner alone.
 */
#include "server/escl/job_status.h"

#include <chrono>
#include <cstddef>

namespace norvane::server::escl {

namespace {

using scanning::PageJobState;

// By state, in the order of PageJobState. A job is Pending until its first page is asked for,
// and Processing while it scans, holds a page, or has one left to send after its end.
constexpr struct {
    PageJobState state;
    JobStateNames names;
} kJobStates[] = {
    {PageJobState::Starting, {"Pending", "JobInitializing"}},
    {PageJobState::Waiting, {"Pending", "JobInitializing"}},
    {PageJobState::Scanning, {"Processing", "JobScanning"}},
    {PageJobState::PageReady, {"Processing", "JobScanning"}},
    {PageJobState::BetweenPages, {"Processing", "JobScanning"}},
    {PageJobState::LastPageReady, {"Processing", "JobScanning"}},
    {PageJobState::Completed, {"Completed", "JobCompletedSuccessfully"}},
    {PageJobState::Canceled, {"Canceled", "JobCanceledByUser"}},
    {PageJobState::Aborted, {"Aborted", "AbortedBySystem"}},
};

// Aborted has to stay the last enumerator, since the row count is measured against it. A row out
// of place or left out stops the build instead of giving a job another state's names.
constexpr bool tableInOrder() {
    for (std::size_t i = 0; i < std::size(kJobStates); ++i) {
        if (static_cast<std::size_t>(kJobStates[i].state) != i) {
            return false;
        }
    }
    return std::size(kJobStates) == static_cast<std::size_t>(PageJobState::Aborted) + 1;
}
static_assert(tableInOrder(), "one row per page job state, in their order");

}  // namespace

JobStateNames jobStateNames(PageJobState state) {
    return kJobStates[static_cast<std::size_t>(state)].names;
}

JobInfo jobInfoOf(const scanning::PageJob& job, const scanning::PageJob::Progress& progress,
                  const std::string& base, scanning::PageJob::Clock::time_point now, bool asker) {
    const JobStateNames names = jobStateNames(progress.state);
    JobInfo info;
    if (asker) {
        info.uri = base + "/ScanJobs/" + job.id();
        info.uuid = job.id();
    }
    // The cast drops the fraction, so a job 2.9 seconds old is listed with an age of 2.
    info.ageSeconds =
        std::chrono::duration_cast<std::chrono::seconds>(now - progress.created).count();
    info.imagesCompleted = progress.imagesCompleted;
    info.imagesToTransfer = progress.imagesToTransfer;
    info.state = names.state;
    info.reason = names.reason;
    return info;
}

}  // namespace norvane::server::escl
