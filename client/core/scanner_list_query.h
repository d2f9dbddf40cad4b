#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client/core/connection_failure.h"
#include "client/core/job_control.h"
#include "client/core/server_address.h"
#include "common/wire.h"

namespace norvane::client {

// How a scanner-list query ended.
struct ScannerListOutcome {
    enum Kind {
        kListed,       // scanners holds the names, in the server's order
        kNoScanners,   // the server has none, or its scanner layer failed
        kUnreachable,  // the server could not be reached
        kBusy,         // the server serves another client
        kCancelled,
        kStoppedAnswering,  // the server let a time limit pass (see NetworkLimits)
        kLost,              // the connection broke after the server had begun to reply
        kBadReply,          // the list broke its limits (kMaxScanners, kMaxListBytes)
    };
    Kind kind = kUnreachable;
    // Why, for kUnreachable: what the attempt to connect met.
    ConnectionFailure unreachable = ConnectionFailure::kUnreachable;
    std::vector<std::string> scanners;
};

// A list is taken from a server only within these bounds, so a server cannot make the client
// take memory without end: far more scanners than one computer holds, and their names.
inline constexpr std::int32_t kMaxScanners = 1000;
inline constexpr std::size_t kMaxListBytes = 256 * 1024;

// The exchange of a scanner-list query on an open connection: greeting line "Norvane Pro",
// command 21, the line count and lines (the first of them empty and dropped), end code 999.
// Fewer than two lines mean no scanners. A count above kMaxScanners, or lines of more than
// kMaxListBytes in all, throw ProtocolLimitError. `requestSent`, when given, is told when the
// request is out.
ScannerListOutcome readScannerList(WireChannel& wire,
                                   const std::function<void()>& requestSent = {});

// Connects to the server named by `serverEntry`, runs the query within the control's reply limit
// (the whole list) and closes the connection. Failures are returned, not thrown.
ScannerListOutcome QueryScannerList(const std::string& serverEntry, JobControl& control);

}  // namespace norvane::client
