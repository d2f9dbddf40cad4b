#pragma once

#include <chrono>

#include "common/wire.h"
#include "server/scanjob/job_pages.h"
#include "server/scanner/job_copies.h"
#include "server/scanner/scanner_access.h"

namespace norvane::server {

// Serves a scan connection after its greeting line: reads the job header, scans in the job mode
// the client asked for and sends the result files back. Closes the connection before it returns,
// also when a read, write or file operation fails; the failure then goes on to the caller, and
// the job's own end (teardown, error report, final file transfer) is skipped, and the job file is
// removed. A flatbed document waits at most `pageWait` for each page confirmation; every other
// read keeps the connection's own limit. The pages pass through the document stage of
// `services` as the scanner's settings ask (a PDF's pages recognised while the next one is
// scanned, the file sent once every page's text is in), and the activity log is told of each
// page left out as blank and of what the stage could not do; the wire is the same either way.
// With `copies`, each file the client received whole also goes to the copy made for the job's
// scanner (its archive), which is told when the job is over.
inline constexpr std::chrono::milliseconds kDefaultPageWait = std::chrono::minutes(30);
void RunScanJob(WireChannel& connection, ScannerAccess& scanner,
                std::chrono::milliseconds pageWait = kDefaultPageWait,
                ScanJobServices services = {}, const JobCopies& copies = {});

}  // namespace norvane::server
