#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "client/core/job_observer.h"

namespace norvane::testing {

// Keeps what a scan job reported as readable lines: "IDS_87", "!IDS_17" (red), "IDS_97+test:0",
// "page 2", "paging", "count 1", "paged", "scanning", "scanned", "stored <name>", "next 1/3 in 5";
// a message's arguments follow it in brackets: "IDS_205(scanroom)".
class RecordingObserver : public client::JobObserver {
  public:
    void showStatus(const client::StatusText& status) override;
    void showPageNumber(std::int32_t page) override { add("page " + std::to_string(page)); }
    void reportMissingFolder() override { add("folder message"); }
    void pagingStarted(bool timed) override { add(timed ? "timed paging" : "paging"); }
    void pageRequested(std::int32_t pageCount) override {
        add("count " + std::to_string(pageCount));
    }
    void pagingEnded(bool) override { add("paged"); }
    void awaitingScanner(bool awaiting) override { add(awaiting ? "scanning" : "scanned"); }
    void transferProgress(std::int64_t received, std::int64_t total) override;
    void fileStored(const std::string& name) override { add("stored " + name); }
    void nextJobCountdown(std::int32_t done, std::int32_t total, std::int32_t left) override {
        add("next " + std::to_string(done) + "/" + std::to_string(total) + " in " +
            std::to_string(left));
    }

    // Forgets everything, for the next case of a table.
    void clear();

    std::vector<std::string> events() const;
    // Only the status lines.
    std::vector<std::string> statuses() const;
    std::string lastStatus() const;

    // Runs on the job's thread at each progress report, with the bytes received so far.
    std::function<void(std::int64_t)> onProgress;

  private:
    void add(std::string event);

    mutable std::mutex mutex_;
    std::vector<std::string> events_;
    std::vector<std::string> statuses_;
};

std::string describe(const client::StatusText& status);

}  // namespace norvane::testing
