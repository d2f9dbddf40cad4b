#pragma once

#include <chrono>

#include "common/wire.h"
#include "server/scanner/job_copies.h"
#include "server/scanner/scanner_access.h"

namespace norvane::server {

// Serves a scan connection after its greeting line: reads the job header, scans in the job mode
// the client asked for and sends the result files back. Closes the connection before it returns,
// also when a read, write or file operation fails; the failure then goes on to the caller, and
// the job's own end (teardown, error report, final file transfer) is skipped, and the job file is
// removed. A flatbed document waits at most `pageWait` for each page confirmation; every other
// read keeps the connection's own limit. With `copies`, each file the client received whole also
// goes to the copy made for the job's scanner (its archive), which is told when the job is over.
inline constexpr std::chrono::milliseconds kDefaultPageWait = std::chrono::minutes(30);
void RunScanJob(WireChannel& connection, ScannerAccess& scanner,
                std::chrono::milliseconds pageWait = kDefaultPageWait,
                const JobCopies& copies = {});

}  // namespace norvane::server
