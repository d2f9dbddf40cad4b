#pragma once

#include <chrono>
#include <cstdint>

namespace norvane::client {

// How long the client waits for a server, so that a server that stops answering, or one that
// trickles its reply, cannot hold a scan or the scanner list for good. Each limit counts from the
// start of what it bounds, not from the last byte.
struct NetworkLimits {
    static constexpr std::chrono::seconds kDefaultConnect{15};
    // Long enough for a server that scans a large page at a high resolution before it answers.
    static constexpr std::chrono::seconds kDefaultReply{180};

    // The name lookup and the connection to the server.
    std::chrono::milliseconds connect = kDefaultConnect;
    // Each item of the server's reply: a number, a line, each piece of a file (see
    // kFilePieceBytes), also a send to a server that does not read.
    std::chrono::milliseconds reply = kDefaultReply;
};

// A received file is read in pieces of this size, each bounded by the reply limit, so that a
// large file is not held to one limit while a server that trickles it is.
inline constexpr std::int64_t kFilePieceBytes = std::int64_t(1) << 20;

}  // namespace norvane::client
