#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "server/escl/escl_device.h"
#include "server/escl/scan_settings.h"
#include "server/http/growing_file.h"
#include "server/scanner/scanner_access.h"
#include "server/scanner/scanner_claim.h"

namespace norvane::server::escl {

// One eSCL scan job: it holds the scanner claim from its start until it ends, and scans each page
// when the client asks for it, on a thread of its own, so that the page can be sent while it is
// scanned:
//
//   started (source open, settings made) ── NextDocument ──> page scanned into a file
//     platen: after its one page ──> ended
//     feeder: the device holds a further page ──> started; none ──> ended (feeder empty)
//   any state ── DELETE, a failed page, or no request for the idle limit ──> ended
//
// A page stays fetchable until it was sent whole, so a transfer cut short can be asked for again:
// NextDocument answers the same page until then, and the next one only after. Ending tears the
// scanner down, reports a device error recorded on the way, and gives the claim back; a page not
// yet sent whole stays until DELETE or until the job is dropped. Page files go into `folder`.
class EsclJob {
  public:
    using LogWriter = std::function<void(std::string_view)>;
    enum class Outcome { Page, NoMorePages, Failed };
    struct NextPage {
        Outcome outcome = Outcome::NoMorePages;
        std::shared_ptr<const http::GrowingFile> file;
        std::int32_t number = 0;
    };
    // The job as ScannerStatus reports it.
    enum class State { Pending, Processing, Completed, Canceled, Aborted };
    struct Progress {
        State state = State::Pending;
        // Pages sent whole, and pages scanned or still to come that were not.
        std::int32_t imagesCompleted = 0;
        std::int32_t imagesToTransfer = 0;
        std::chrono::steady_clock::time_point created;
        // The job found the feeder empty and has a page left to send: until it went, the feeder
        // is shown empty, so that the client asks for no further page.
        bool feederShownEmpty = false;
    };

    // Opens the device and makes the settings; the claim must be held for the job already and is
    // given back when the job ends (also when the start fails: then `started()` is false).
    // `kind` names the job in the activity log, after the page that asked for it.
    EsclJob(std::string id, const EsclDevice& device, const ScanSettings& settings,
            ScannerAccess& scanner, ScannerClaim& claim, std::filesystem::path folder,
            LogWriter log, std::string kind = "eSCL job");
    ~EsclJob();
    EsclJob(const EsclJob&) = delete;
    EsclJob& operator=(const EsclJob&) = delete;

    const std::string& id() const { return id_; }
    const std::string& basePath() const { return basePath_; }
    const std::string& deviceName() const { return deviceName_; }
    bool started() const { return started_; }
    // The page's size in pixels and its bytes per row, as the device is set to scan it.
    std::int32_t pixelWidth() const { return pixelWidth_; }
    std::int32_t pixelHeight() const { return pixelHeight_; }
    std::int32_t bytesPerLine() const;

    // The page not yet sent whole, once it has begun (its first bytes may come), else the next
    // one: its scan starts now and this returns once the page has begun or none came.
    NextPage nextDocument();
    // A transfer of page `number` ended; `whole` when all of it went.
    void pageSent(std::int32_t number, bool whole);
    // Ends the job, waiting for a page under way; `reason` goes to the activity log. A DELETE
    // also drops the page not yet sent. Nothing happens to a job already ended.
    void end(std::string_view reason, bool deleted = false);
    bool ended() const { return ended_; }
    Progress progress();
    // Ends the job when no request came for `beforeFirstPage` while no page has been scanned, or
    // for `afterwards` once one has; true when it did so now. A request in progress, a page being
    // scanned, or one being sent keeps the job. `reason` goes to the activity log; without one it
    // names the time.
    bool endIfIdle(std::chrono::steady_clock::duration beforeFirstPage,
                   std::chrono::steady_clock::duration afterwards, std::string_view reason = {});
    // When the last request came; now while one is in progress.
    std::chrono::steady_clock::time_point lastRequest();

  private:
    void scanPage(std::shared_ptr<http::GrowingFile> page);
    NextPage awaitPageBegun(std::unique_lock<std::mutex>& lock);
    void endLocked(std::string_view reason, State state);
    void dropPageLocked();
    std::filesystem::path pageFile() const;

    const std::string id_;
    const std::string basePath_;
    const std::string deviceName_;
    const ScanSettings settings_;
    ScannerAccess& scanner_;
    ScannerClaim& claim_;
    const std::filesystem::path folder_;
    LogWriter log_;
    const std::string kind_;
    const std::chrono::steady_clock::time_point created_;
    std::int32_t pixelWidth_ = 0;
    std::int32_t pixelHeight_ = 0;

    std::mutex mutex_;
    std::condition_variable pageSettled_;
    std::thread scanThread_;
    bool started_ = false;
    // Read without the lock, so that nobody waits to learn it.
    std::atomic<bool> ended_{false};
    State endState_ = State::Aborted;
    bool feederEmptied_ = false;
    bool scanning_ = false;
    // The last scan found no page, or failed.
    bool noPage_ = false;
    bool morePending_ = false;
    std::int32_t pagesScanned_ = 0;
    std::int32_t pagesSent_ = 0;
    // The latest page, until it was sent whole (or the job was deleted).
    std::shared_ptr<http::GrowingFile> page_;
    std::int32_t pageNumber_ = 0;
    int transfers_ = 0;
    std::chrono::steady_clock::time_point transferStarted_;
    std::chrono::steady_clock::time_point lastRequest_;
};

// The file extension the scanner layer writes a document format with.
std::optional<std::string> extensionOf(std::string_view documentFormat);

}  // namespace norvane::server::escl
