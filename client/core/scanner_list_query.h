#pragma once

#include <string>
#include <vector>

#include "client/core/job_control.h"
#include "client/core/server_address.h"
#include "common/wire.h"

namespace norvane::client {

// How a scanner-list query ended.
struct ScannerListOutcome {
    enum Kind {
        kListed,       // scanners holds the names, in the server's order
        kNoScanners,   // the server has none, or its scanner layer failed
        kUnreachable,  // the server could not be reached or broke the connection
        kBusy,         // the server serves another client
        kCancelled,
    };
    Kind kind = kUnreachable;
    std::vector<std::string> scanners;
};

// The exchange of a scanner-list query on an open connection: greeting line "Norvane Pro",
// command 21, the line count and lines (the first of them empty and dropped), end code 999.
// Fewer than two lines mean no scanners.
ScannerListOutcome readScannerList(WireChannel& wire);

// Connects to the server named by `serverEntry`, runs the query and closes the connection.
// Failures are returned, not thrown.
ScannerListOutcome QueryScannerList(const std::string& serverEntry, JobControl& control);

}  // namespace norvane::client
