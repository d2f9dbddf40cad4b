/*
 * Runs a page job on a thread of its own and gathers its pages as files in the session's folder.
 * The thread asks the job for one page after another, waits until each is whole, links it under a
 * new name and adds it to a list, until the job has no more, a page fails, or the page limit or
 * the room is reached. Other threads look at the state and take the pages through the mutex, which
 * guards everything the thread changes for them. Calls to the job are made without the mutex, so a
 * slow scanner does not hold up a progress request.
 */
#include "server/web/web_scan.h"

#include <leptonica/allheaders.h>

#include <system_error>
#include <utility>

namespace norvane::server::web {

namespace {

using scanning::PageJob;

// As long as the eSCL endpoint waits for a page to be whole.
constexpr std::chrono::minutes kLongestPage{10};

}  // namespace

// Failed leaves the switch for the last return, which also answers for a value outside the enum.
// With no default, a compiler can warn of a state added later.
std::string_view webScanStateName(WebScanState state) {
    switch (state) {
        case WebScanState::Scanning:
            return "scanning";
        case WebScanState::Done:
            return "done";
        case WebScanState::Empty:
            return "empty";
        case WebScanState::NoRoom:
            return "no room";
        case WebScanState::Failed:
            break;
    }
    return "failed";
}

// The thread starts in the last initialiser and uses the other members at once, so thread_ must
// stay the last member declared. The state's name is read from job_, as the parameter `job` is
// already moved from.
WebScan::WebScan(std::shared_ptr<PageJob> job, std::filesystem::path folder, std::string prefix,
                 std::int32_t dpi, std::uint64_t expectedBytes, std::size_t maxPages, Room room)
    : job_(std::move(job)),
      folder_(std::move(folder)),
      prefix_(std::move(prefix)),
      dpi_(dpi),
      expectedBytes_(expectedBytes),
      maxPages_(maxPages),
      room_(std::move(room)),
      state_("web scan " + job_->id(), State::Scanning),
      thread_([this] { run(); }) {}

WebScan::~WebScan() {
    // The job is ended before the join, or the thread would go on scanning page after page. After
    // the join no other thread changes pages_, so it is read without the lock.
    job_->end("the browser's session ended", true);
    if (thread_.joinable()) {
        thread_.join();
    }
    std::error_code ignored;
    for (const WebPage& page : pages_) {
        std::filesystem::remove(page.file, ignored);
    }
}

// Clearing the path makes progress() report 0 bytes once the scan is over. The mutex is not
// recursive, so the caller must hold it and this must not take it.
void WebScan::endLocked(State state, std::string_view why) {
    pageUnderWay_.clear();
    state_.set(state, why);
}

void WebScan::run() {
    std::size_t count = 0;
    while (true) {
        // Checked before the job is asked for a page: with a limit of 1, as for a preview, the
        // second round ends the scan without feeding or scanning again.
        if (count >= maxPages_) {
            job_->end("the browser's document is full");
            std::lock_guard lock(mutex_);
            endLocked(State::Done, "the document is full");
            return;
        }
        if (count > 0 && room_ && !room_(2 * expectedBytes_)) {
            job_->end("no room is left for the browser's pages");
            std::lock_guard lock(mutex_);
            endLocked(State::NoRoom, "no room for page " + std::to_string(count + 1));
            return;
        }
        const PageJob::NextPage next = job_->nextDocument();
        // Read after nextDocument, so that sheets skipped on the way to this page, or to the end,
        // are counted too.
        std::vector<scanning::LeftOutSheet> leftOut = job_->progress().leftOut;
        {
            std::lock_guard lock(mutex_);
            leftOut_ = std::move(leftOut);
        }
        if (next.outcome != PageJob::Outcome::Page) {
            std::lock_guard lock(mutex_);
            if (next.outcome == PageJob::Outcome::Failed) {
                endLocked(State::Failed, "page " + std::to_string(count + 1) + " failed");
            } else if (count == 0) {
                endLocked(State::Empty, "the device gave no page");
            } else {
                endLocked(State::Done, "the device has no further page");
            }
            return;
        }
        {
            std::lock_guard lock(mutex_);
            pageUnderWay_ = next.file->path();
        }
        // The job hands the page over while it is still being written. Whatever is not Complete
        // after the wait, a page out of time included, fails the scan.
        if (next.file->awaitEnd(kLongestPage) != http::GrowingFile::State::Complete) {
            job_->pageSent(next.number, false);
            job_->end("a page could not be scanned");
            std::lock_guard lock(mutex_);
            endLocked(State::Failed, "page " + std::to_string(count + 1) + " could not be scanned");
            return;
        }
        WebPage page;
        // Raised here, `count` includes this page from now on, so the messages below use it as it
        // is, while those above add 1. Prefix page-3 gives page-3-1.jpg, then page-3-2.jpg.
        page.file = folder_ / (prefix_ + "-" + std::to_string(++count) +
                               next.file->path().extension().string());
        page.contentType = page.file.extension() == ".png" ? "image/png" : "image/jpeg";
        page.width = job_->pixelWidth();
        page.height = job_->pixelHeight();
        page.dpi = dpi_;
        page.device = job_->deviceName();
        page.text = job_->pageText(next.number);
        // A page the document stage cropped or turned has a size of its own.
        l_int32 width = 0;
        l_int32 height = 0;
        // Returns 0 on success and reads only the image's header. If it fails, the size the job
        // gave stands.
        if (pixReadHeader(next.file->path().c_str(), nullptr, &width, &height, nullptr, nullptr,
                          nullptr) == 0) {
            page.width = width;
            page.height = height;
        }
        std::error_code error;
        // A hard link cannot be made over an existing name. The error of this removal does not
        // matter, as the next call sets `error` again.
        std::filesystem::remove(page.file, error);
        std::filesystem::create_hard_link(next.file->path(), page.file, error);
        // Some file systems refuse hard links, and none reach across two of them; a copy then
        // serves. After this `error` tells whether the page was kept either way.
        if (error) {
            std::filesystem::copy_file(next.file->path(), page.file, error);
        }
        // Sent whole: the job drops its own name of the page and goes on to the next one.
        job_->pageSent(next.number, true);
        if (!error && room_ && !room_(0)) {
            std::filesystem::remove(page.file, error);
            job_->end("no room is left for the browser's pages");
            std::lock_guard lock(mutex_);
            endLocked(State::NoRoom, "page " + std::to_string(count) + " took more than the room");
            return;
        }
        std::lock_guard lock(mutex_);
        pageUnderWay_.clear();
        if (error) {
            endLocked(State::Failed, "page " + std::to_string(count) + " could not be kept");
            return;
        }
        // List and count change under one lock. The count is not lowered by takePages, so it goes
        // on telling how many pages the scan made.
        pages_.push_back(std::move(page));
        ++pagesDone_;
    }
}

WebScan::Progress WebScan::progress() const {
    std::lock_guard lock(mutex_);
    Progress progress;
    progress.state = state_;
    progress.pagesDone = pagesDone_;
    progress.expectedBytes = expectedBytes_;
    progress.leftOut = leftOut_;
    // The size on disk is the measure of how far the page has come; a file that cannot be read
    // counts as 0.
    if (!pageUnderWay_.empty()) {
        std::error_code error;
        const auto size = std::filesystem::file_size(pageUnderWay_, error);
        progress.bytes = error ? 0 : size;
    }
    return progress;
}

std::vector<WebPage> WebScan::takePages() {
    std::lock_guard lock(mutex_);
    // Leaves an empty list behind, so a page is handed over once and the destructor does not
    // remove files the session now owns.
    return std::exchange(pages_, {});
}

}  // namespace norvane::server::web
