#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace norvane::server::site {

// Gives back to the system what large frees leave in the allocator: glibc keeps freed memory for
// reuse, in an arena of each thread that allocated it, so that a burst of TLS connections or a
// large document leaves the server large for good. Asked every moment, it trims once the count
// of releases (connections closed, documents built) has grown by `worth` since the last trim,
// at most once a second: a trim walks every arena.
class FreedMemory {
  public:
    using Clock = std::chrono::steady_clock;
    using Releases = std::function<std::uint64_t()>;

    FreedMemory(Releases releases, std::uint64_t worth);

    // True when it trimmed now.
    bool giveBackIfWorth(Clock::time_point now);

  private:
    const Releases releases_;
    const std::uint64_t worth_;
    std::uint64_t trimmedAt_ = 0;
    Clock::time_point lastTrim_{};
};

}  // namespace norvane::server::site
