#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace norvane::bench {

// Loopback peers for the hostile-HTTP benchmark, each from a source address of its own choosing
// (127.x), so that the server under test can tell attackers from the real client.

// Connects from `source` to 127.0.0.1:`port`; -1 when the connection fails.
int connectFrom(const char* source, std::uint16_t port);

// One GET of `path` from `source`: the status code (0 when no answer came within `limit`) and
// how long the answer took.
struct Answer {
    int status = 0;
    std::chrono::milliseconds took{0};
};
Answer getFrom(const char* source, std::uint16_t port, const std::string& path,
               std::chrono::milliseconds limit);

// Sends a request whose head never ends: `headers` small fields as fast as the server takes
// them, for at most `limit`, on `connections` connections in parallel. Returns how many fields
// were sent in all (into the socket buffers at least) before the server closed the connections
// or the time ran out.
long floodHeaders(const char* source, std::uint16_t port, int connections, long headers,
                  std::chrono::milliseconds limit);

// Connections that hold a request head open: each sends one byte of it at each pass (none when
// `silent`), and a connection the server closed is opened again at the next pass unless
// `spread`. With `spread`, the connections come from 127.0.1.1, 127.0.1.2, ... in turn, 16 from
// each, as from many hosts; otherwise all from `source`.
class SlowPeers {
  public:
    SlowPeers(const char* source, std::uint16_t port, int count, bool silent, bool spread = false);
    ~SlowPeers();
    SlowPeers(const SlowPeers&) = delete;
    SlowPeers& operator=(const SlowPeers&) = delete;
    // One pass over the connections: a byte on each, a new connection for each closed one.
    void pass();
    // How many are open now.
    int open() const;

  private:
    std::string sourceOf(std::size_t index) const;

    const char* source_;
    std::uint16_t port_;
    bool silent_;
    bool spread_;
    bool started_ = false;
    std::vector<int> sockets_;
    std::vector<std::size_t> sent_;
};

// Resident memory of process `pid` in kilobytes.
long residentKilobytes(pid_t pid);

}  // namespace norvane::bench
