#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/core/connection_failure.h"
#include "client/core/job_control.h"
#include "client/core/reply_stream.h"
#include "common/wire.h"

namespace norvane::client {

// How a preview request ended.
struct PreviewOutcome {
    enum Kind {
        kImage,  // image holds the server's picture file (a BMP)
        // The server closed without a picture: the scanner did not open or scan, or the server
        // serves another client and refused at once.
        kNoImage,
        kUnreachable,       // the server could not be reached
        kStoppedAnswering,  // a reply did not come within its time limit
        kBadReply,          // the reply broke a limit of the protocol
        kCancelled,
    };
    Kind kind = kUnreachable;
    // Why, for kUnreachable: what the attempt to connect met.
    ConnectionFailure unreachable = ConnectionFailure::kUnreachable;
    std::int32_t resolution = 0;  // dots per inch of the picture
    std::vector<unsigned char> image;
};

// The largest picture file taken: a preview is a low-resolution colour scan of the glass, a few
// megabytes; a larger announcement is a fault of the peer, not a picture to hold in memory.
inline constexpr std::int64_t kMaxPreviewBytes = 64LL << 20;

// The preview exchange on an open connection: greeting line "Norvane Pro", command 24 with the
// scanner name, and at once the end code 999, so that a server which has nothing to answer (the
// scanner did not open, the scan failed) closes the connection instead of waiting for a next
// command. The server answers the resolution, the file's length and the file.
// `reply`, when given, holds the wait for the picture to the scan limit and its bytes to the stall
// limit.
PreviewOutcome readPreview(WireChannel& wire, const std::string& scannerName,
                           ReplyStream* reply = nullptr);

// Connects to the server named by `serverEntry`, fetches the preview of `scannerName` and closes
// the connection. Failures are returned, not thrown.
PreviewOutcome fetchPreview(const std::string& serverEntry, const std::string& scannerName,
                            JobControl& control);

}  // namespace norvane::client
