#pragma once

#include <memory>
#include <string>

#include "server/escl/escl_documents.h"
#include "server/scanning/page_job.h"

namespace norvane::server::escl {

// How ScannerStatus names a page job's state and why it is in it.
struct JobStateNames {
    const char* state;
    const char* reason;
};
JobStateNames jobStateNames(scanning::PageJobState state);

// The job's id in the form of a UUID, as clients show it.
std::string jobUuid(const std::string& id);

// The job as ScannerStatus lists it, under the device's base path `base` as the client reached
// it; its age counted to `now`. Another client's job (not `asker`'s) is shown without its URI
// and UUID, which name it.
JobInfo jobInfoOf(const scanning::PageJob& job, const scanning::PageJob::Progress& progress,
                  const std::string& base, scanning::PageJob::Clock::time_point now,
                  bool asker = true);

}  // namespace norvane::server::escl
