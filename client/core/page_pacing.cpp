/*
 * Paces timed flatbed pages: with quantity 3, counts 0, 1 and 2 pass, the last two after a pause
 * if confirmed, and 3 stops.
 */
#include "client/core/page_pacing.h"

namespace norvane::client {

std::chrono::microseconds timerDelay(std::int32_t seconds) {
    return std::chrono::microseconds(static_cast<std::int64_t>(seconds) * 1'000'000);
}

bool TimedPagePacer::nextPage(std::int32_t pagesRequested, bool lastConfirmed) {
    if (pagesRequested >= quantity_) {
        return false;
    }
    if (pagesRequested > 0 && lastConfirmed) {
        control_.wait(timerDelay(delaySeconds_));
    }
    return true;
}

}  // namespace norvane::client
