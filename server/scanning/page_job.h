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
#include <variant>

#include "common/traced_state.h"
#include "server/http/growing_file.h"
#include "server/scanner/job_copies.h"
#include "server/scanner/scanner_access.h"
#include "server/scanner/scanner_claim.h"
#include "server/scanning/page_documents.h"
#include "server/scanning/scan_settings.h"
#include "server/scanning/served_device.h"

namespace norvane::server::scanning {

// Where a page job is. It holds the scanner from its start until it is ended at the device; a
// page it scanned stays until it was sent whole, also after that.
//
//   starting ──> waiting ── a page asked for ──> scanning ──> page ready ── sent whole ──>
//       between pages ── the next page asked for ──> scanning ...
//   scanning ── the platen's page, or the feeder's last ──> last page ready ── sent whole ──>
//       completed
//   scanning ── the feeder has no page ──> completed;  ── the page failed ──> aborted
//   any state before the end ── DELETE ──> canceled (a page under way stopped at the device);
//       ── idle, the server stops ──> aborted (last page ready first while a page is left)
//
// A feeder job asked for one document (ScanSettings::concatenate, PDF) has one page to send: the
// document of every page the feeder holds, sent while it is scanned page by page.
enum class PageJobState {
    Starting,
    Waiting,
    Scanning,
    PageReady,
    BetweenPages,
    LastPageReady,
    Completed,
    Canceled,
    Aborted,
};
std::string_view pageJobStateName(PageJobState state);

// One scan job of the HTTP side (an eSCL client's, or the web page's): it holds the scanner claim
// from its start until it ends, and scans each page when it is asked for, on a thread of its
// own, so that the page can be sent while it is scanned. A page stays fetchable until it was sent
// whole, so a transfer cut short can be asked for again: nextDocument answers the same page until
// then, and the next one only after. Ending tears the scanner down, reports a device error
// recorded on the way, and gives the claim back; a page not yet sent whole stays until DELETE or
// until the job is dropped. Page files go into `folder`. Every change of state is traced under
// --trace, with its cause. The pages pass through the server's document stage as the scanner's
// settings and the job ask (see page_documents.h); a feeder sheet the job leaves out as blank is
// never a page: the next sheet is scanned in its place, and the sheet is told in the activity log
// and the job's progress.
class PageJob {
  public:
    using State = PageJobState;
    using Clock = std::chrono::steady_clock;
    using LogWriter = std::function<void(std::string_view)>;
    enum class Outcome { Page, NoMorePages, Failed };
    struct NextPage {
        Outcome outcome = Outcome::NoMorePages;
        std::shared_ptr<const http::GrowingFile> file;
        std::int32_t number = 0;
    };
    // A page asked for that has not begun yet: what pageOutcome looks at.
    struct PageAsked {
        std::shared_ptr<const http::GrowingFile> file;
        std::int32_t number = 0;
    };
    struct Progress {
        State state = State::Waiting;
        // Pages sent whole (those of a document once it went whole), and pages scanned or
        // still to come that were not.
        std::int32_t imagesCompleted = 0;
        std::int32_t imagesToTransfer = 0;
        Clock::time_point created;
        // The job found the feeder empty and has a page left to send: until it went, the feeder
        // is shown empty, so that the client asks for no further page.
        bool feederShownEmpty = false;
        // The sheets left out as blank so far, in order.
        std::vector<LeftOutSheet> leftOut;
    };

    // Opens the device and makes the settings; the claim must be held for the job already and is
    // given back when the job ends (also when the start fails: then `started()` is false).
    // `kind` names the job in the activity log, after the page that asked for it. With `copy`,
    // each page sent whole also goes to it (the scanner's archive), which is told once the job is
    // over and no page is left to send.
    PageJob(std::string id, const ServedDevice& device, const ScanSettings& settings,
            ScannerAccess& scanner, ScannerClaim& claim, std::filesystem::path folder,
            LogWriter log, std::string kind = "eSCL job", PageJobDocuments documents = {},
            std::unique_ptr<JobCopy> copy = nullptr);
    ~PageJob();
    PageJob(const PageJob&) = delete;
    PageJob& operator=(const PageJob&) = delete;

    const std::string& id() const { return id_; }
    const std::string& basePath() const { return basePath_; }
    const std::string& deviceName() const { return deviceName_; }
    Clock::time_point created() const { return created_; }
    // Whether the device took the settings.
    bool started() const { return started_; }
    // The page's size in pixels and its bytes per row, as the device is set to scan it.
    std::int32_t pixelWidth() const { return pixelWidth_; }
    std::int32_t pixelHeight() const { return pixelHeight_; }
    std::int32_t bytesPerLine() const;

    // The page not yet sent whole, once it has begun (its first bytes may come), else the next
    // one: its scan starts now and this returns once the page has begun or none came.
    NextPage nextDocument();
    // The same without waiting for the device: what it would return when that is known already,
    // else the page asked for, whose scan is under way, for pageOutcome.
    std::variant<NextPage, PageAsked> askForPage();
    // What nextDocument returns for the page asked for, once the page has begun or is known not
    // to come; nothing before, or while the job is busy for a moment. Never waits.
    std::optional<NextPage> pageOutcome(const PageAsked& asked);
    // A transfer of page `number` ended; `whole` when all of it went.
    void pageSent(std::int32_t number, bool whole);
    // The recognised words of page `number`, not yet sent whole, where the job keeps its pages'
    // words; nothing otherwise.
    std::optional<PageText> pageText(std::int32_t number);
    // Ends the job; `reason` goes to the activity log. A DELETE stops a page under way at the
    // device (its transfer ends cut short) and drops the page not yet sent; otherwise a page
    // under way is waited for. Nothing happens to a job already ended.
    void end(std::string_view reason, bool deleted = false);
    // The same on a thread of the job's own, for a caller that must not wait for the device. A
    // second call while one runs does nothing.
    void endInBackground(std::string reason, bool deleted);
    // Whether the end of endInBackground is still under way.
    bool endingInBackground() const { return endingInBackground_; }
    // Ended at the device: the scanner is given back (a page may still be left to send).
    bool ended() const { return ended_; }
    // Ended with nothing left to send: completed, canceled or aborted.
    bool finished() const { return finished_; }
    Progress progress();
    // Ends the job when, at `now`, no request came for `beforeFirstPage` while no page has been
    // scanned, or for `afterwards` once one has; true when it did so now. A request in progress,
    // a page being scanned, or one being sent keeps the job.
    bool endIfIdle(Clock::time_point now, Clock::duration beforeFirstPage,
                   Clock::duration afterwards);
    // When the last request came; nothing while one is in progress.
    std::optional<Clock::time_point> lastRequest();

  private:
    // What a scan of the job's next file gave.
    struct Scanned {
        bool came = false;
        bool written = false;
        bool deviceError = false;
        // The pages it holds.
        std::int32_t images = 0;
    };
    void scanPage(std::shared_ptr<http::GrowingFile> page);
    Scanned scanOnePage(const http::GrowingFile& page);
    Scanned scanDocument(const std::filesystem::path& file);
    // Scans the next sheet into `page`, and on past the sheets left out as blank; whether a page
    // came, and whether the device recorded an error.
    bool scanSheets(const http::GrowingFile& page, bool& deviceError);
    // Whether the scan of the file at `file` has begun, so that its first bytes may come.
    bool begun(const std::filesystem::path& file) const;
    std::variant<NextPage, PageAsked> askLocked();
    std::optional<NextPage> outcomeLocked(const PageAsked& asked);
    // Ends the job at the device with `outcome` as its last state: at once, or once its last page
    // is gone.
    void finishLocked(std::string_view reason, State outcome);
    // Removes the page not yet sent whole; the drop also moves the job on from its page.
    void discardPageLocked();
    void dropPageLocked(std::string_view why);
    void moveTo(State next, std::string_view why);
    std::filesystem::path pageFile() const;

    const std::string id_;
    const std::string basePath_;
    const std::string deviceName_;
    const ScanSettings settings_;
    const bool oneDocument_;
    ScannerAccess& scanner_;
    ScannerClaim& claim_;
    const std::filesystem::path folder_;
    LogWriter log_;
    const std::string kind_;
    // Until the job is over; under mutex_.
    std::unique_ptr<JobCopy> copy_;
    const Clock::time_point created_;
    std::int32_t pixelWidth_ = 0;
    std::int32_t pixelHeight_ = 0;
    bool started_ = false;

    std::mutex mutex_;
    std::condition_variable pageSettled_;
    std::thread scanThread_;
    // One end at a time: a second waits until the first has the scan behind it.
    std::mutex endMutex_;
    // Runs endInBackground's end; joined before the job goes.
    std::mutex enderMutex_;
    std::thread ender_;
    std::atomic<bool> endingInBackground_{false};
    TracedState<State, pageJobStateName> state_;
    // Where the job goes once its last page is gone (in LastPageReady).
    State outcome_ = State::Aborted;
    // Whether the state is LastPageReady or later, read without the lock so that nobody waits to
    // learn it.
    std::atomic<bool> ended_{false};
    std::atomic<bool> finished_{false};
    bool feederEmptied_ = false;
    // Why a DELETE stopped the page under way.
    std::optional<std::string> cancelled_;
    PageDocuments documents_;
    // Sheets the scan thread took from the device; its own.
    std::int32_t sheets_ = 0;
    std::vector<LeftOutSheet> leftOut_;
    std::optional<PageText> text_;
    // Files (pages, or the one document) scanned, and the pages in them.
    std::int32_t pagesScanned_ = 0;
    std::int32_t imagesScanned_ = 0;
    // Pages sent whole, and those in the file not yet sent whole.
    std::int32_t imagesSent_ = 0;
    std::int32_t pageImages_ = 0;
    // The latest page, until it was sent whole (or the job was deleted).
    std::shared_ptr<http::GrowingFile> page_;
    std::int32_t pageNumber_ = 0;
    int transfers_ = 0;
    Clock::time_point transferStarted_;
    Clock::time_point lastRequest_;
};

}  // namespace norvane::server::scanning
