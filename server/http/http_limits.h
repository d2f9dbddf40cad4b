#pragma once

#include <chrono>
#include <cstddef>

namespace norvane::server::http {

// What one HTTP peer may cost the server. Every limit holds before the cost is paid: a peer
// outside the allow list, or beyond a connection cap, is closed at accept without a byte read;
// a head is read into a buffer no larger than its cap, within one deadline for the whole head.
struct HttpLimits {
    // Open connections in all, and from one address (an IPv6 peer counts by its /64 network,
    // which one host can fill with addresses).
    std::size_t maxConnections = 128;
    std::size_t maxConnectionsPerAddress = 16;
    // The whole request, head and body, must arrive within this after its first byte (or after
    // the accept for a connection's first request), whatever the pace of its bytes.
    std::chrono::milliseconds requestDeadline{std::chrono::seconds(10)};
    // A connection with no request under way is closed after this.
    std::chrono::milliseconds keepAliveIdle{std::chrono::seconds(15)};
    // A response whose send makes no progress for this long ends its connection.
    std::chrono::milliseconds sendStall{std::chrono::seconds(60)};
    // The request line and header fields together, and how many fields.
    std::size_t maxHeadBytes = 16 * 1024;
    std::size_t maxHeaderFields = 64;
    std::size_t maxBodyBytes = 64 * 1024;
    // Threads that run the service's handlers; a handler may block (a page being scanned).
    std::size_t handlerThreads = 8;
};

}  // namespace norvane::server::http
