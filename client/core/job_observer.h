#pragma once

#include <cstdint>
#include <string>

#include "client/core/status_text.h"

namespace norvane::client {

// What a scan job reports while it runs; called on the job's thread.
class JobObserver {
  public:
    virtual ~JobObserver() = default;

    virtual void showStatus(const StatusText& status) = 0;
    // The page panel: "Page # " and the number.
    virtual void showPageNumber(std::int32_t page) = 0;
    // The destination folder does not exist: tells the user and returns once the user has seen it.
    virtual void reportMissingFolder() = 0;

    // The paging dialog of a flatbed document: shown, a page requested (the count so far),
    // closed. `timed`: the timer paces the pages and the dialog only counts them.
    virtual void pagingStarted(bool timed) = 0;
    virtual void pageRequested(std::int32_t pageCount) = 0;
    virtual void pagingEnded(bool timed) = 0;

    // The device scans: the job waits for what the server sends once it has scanned (true), or
    // that came (false). The wait can be long, so the user is to see that the device is at work.
    virtual void awaitingScanner(bool awaiting) = 0;

    // A file transfer: bytes received so far of the announced length.
    virtual void transferProgress(std::int64_t received, std::int64_t total) = 0;
    virtual void fileStored(const std::string& name) = 0;

    // Timed repetition between two jobs: `jobsDone` of `jobsTotal` have run, the next starts in
    // `secondsLeft` seconds. Reported once a second while the pause lasts.
    virtual void nextJobCountdown(std::int32_t jobsDone, std::int32_t jobsTotal,
                                  std::int32_t secondsLeft) = 0;
};

// Decides, page by page, whether a flatbed document gets one more page.
class PagePacer {
  public:
    virtual ~PagePacer() = default;

    // Asked before each page and once after the last one. `pagesRequested`: pages asked for so
    // far; `lastConfirmed`: the server reported the last page scanned (true before the first).
    // True asks for one more page, false completes the document.
    virtual bool nextPage(std::int32_t pagesRequested, bool lastConfirmed) = 0;
};

}  // namespace norvane::client
