#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "server/escl/escl_device.h"
#include "server/escl/scan_settings.h"
#include "server/scanner/scanner_access.h"
#include "server/scanner/scanner_claim.h"

namespace norvane::server::escl {

// One eSCL scan job: it holds the scanner claim from its start until it ends, and scans each page
// when the client asks for it.
//
//   started (source open, settings made) ── NextDocument ──> page scanned into a file, sent
//     platen: after its one page ──> ended
//     feeder: while the device holds a further page ──> started; otherwise the next
//             NextDocument finds none ──> ended (feeder empty)
//   any state ── DELETE, a failed page, or no request for the idle limit ──> ended
//
// Ending tears the scanner down, reports a device error recorded on the way, and gives the claim
// back. Page files go into `folder` and belong to the caller once handed out.
class EsclJob {
  public:
    using LogWriter = std::function<void(std::string_view)>;
    enum class Outcome { Page, NoMorePages, Failed };
    struct NextPage {
        Outcome outcome = Outcome::NoMorePages;
        std::filesystem::path file;
    };

    // Opens the device and makes the settings; the claim must be held for the job already and is
    // given back when the job ends (also when the start fails: then `started()` is false).
    EsclJob(std::string id, const EsclDevice& device, const ScanSettings& settings,
            ScannerAccess& scanner, ScannerClaim& claim, std::filesystem::path folder,
            LogWriter log);
    ~EsclJob();
    EsclJob(const EsclJob&) = delete;
    EsclJob& operator=(const EsclJob&) = delete;

    const std::string& id() const { return id_; }
    const std::string& basePath() const { return basePath_; }
    bool started() const { return started_; }

    // Scans the next page. Calls on one job are serialised.
    NextPage nextDocument();
    // Ends the job; `reason` goes to the activity log. Nothing happens to a job already ended.
    void end(std::string_view reason);
    bool ended() const { return ended_; }
    // Whether the job ended because the feeder had no further page.
    bool feederEmptied() const { return feederEmptied_; }
    // Ends the job when no request came for `beforeFirstPage` while no page has been scanned, or
    // for `afterwards` once one has; true when it did so now. A request in progress keeps the job.
    // `reason` goes to the activity log; without one it names the time.
    bool endIfIdle(std::chrono::steady_clock::duration beforeFirstPage,
                   std::chrono::steady_clock::duration afterwards, std::string_view reason = {});
    // When the last request came; now while one is in progress.
    std::chrono::steady_clock::time_point lastRequest();

  private:
    void endLocked(std::string_view reason);
    std::filesystem::path pageFile() const;

    const std::string id_;
    const std::string basePath_;
    const ScanSettings settings_;
    ScannerAccess& scanner_;
    ScannerClaim& claim_;
    const std::filesystem::path folder_;
    LogWriter log_;

    // Held while a request works on the job, a page scan included.
    std::mutex mutex_;
    bool started_ = false;
    // Read without the lock, so that nobody waits for a page scan to learn them.
    std::atomic<bool> ended_{false};
    std::atomic<bool> feederEmptied_{false};
    std::int32_t pages_ = 0;
    std::chrono::steady_clock::time_point lastRequest_;
};

// The file extension the scanner layer writes a document format with.
std::optional<std::string> extensionOf(std::string_view documentFormat);

}  // namespace norvane::server::escl
