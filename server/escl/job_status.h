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

// The job as ScannerStatus lists it, under the device's base path `base` as the client reached
// it; its age counted to `now`. Its JobUuid is its id, the last part of its URI, so that a client
// finds its job by either. Another client's job (not `asker`'s) is shown without its URI and
// UUID, which name it.
JobInfo jobInfoOf(const scanning::PageJob& job, const scanning::PageJob::Progress& progress,
                  const std::string& base, scanning::PageJob::Clock::time_point now,
                  bool asker = true);

}  // namespace norvane::server::escl
