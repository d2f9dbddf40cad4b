/*
 * Runs malloc_trim when enough releases have gathered since the last trim and the pause is over.
 */
#include "server/site/freed_memory.h"

#include <malloc.h>

namespace norvane::server::site {

namespace {

constexpr std::chrono::seconds kTrimPause{1};

}  // namespace

FreedMemory::FreedMemory(Releases releases, std::uint64_t worth)
    : releases_(std::move(releases)), worth_(worth), trimmedAt_(releases_()) {}

bool FreedMemory::giveBackIfWorth(Clock::time_point now) {
    const std::uint64_t released = releases_();
    // A refusal leaves trimmedAt_ alone, so the growth keeps adding up until a later call trims.
    if (released - trimmedAt_ < worth_ || now - lastTrim_ < kTrimPause) {
        return false;
    }
    ::malloc_trim(0);
    trimmedAt_ = released;
    lastTrim_ = now;
    return true;
}

}  // namespace norvane::server::site
