#pragma once

#include <cstdint>

#include "client/core/job_control.h"
#include "client/core/job_observer.h"

namespace norvane::client {

// Flatbed pages paced by the timer: `quantity` pages, with a pause of `delaySeconds` after each
// page the server reported scanned, except after the last.
class TimedPagePacer : public PagePacer {
  public:
    TimedPagePacer(std::int32_t quantity, std::int32_t delaySeconds, JobControl& control)
        : quantity_(quantity), delaySeconds_(delaySeconds), control_(control) {}

    bool nextPage(std::int32_t pagesRequested, bool lastConfirmed) override;

  private:
    std::int32_t quantity_;
    std::int32_t delaySeconds_;
    JobControl& control_;
};

// The pause of timed use, in microseconds, computed wide enough for any delay.
std::chrono::microseconds timerDelay(std::int32_t seconds);

}  // namespace norvane::client
