/*
 * Drives one eSCL job from a thread of its own and collects the finished pages as files in the
 * session's folder. The thread asks the job for page after page, waits for each to be whole, links
 * it under a new name and only then tells the job that it was sent. Callers poll the progress and
 * take the pages from other threads, so the state, the page list and the path of the page under
 * way are used under the mutex while the thread runs.
 */
#include "server/web/web_scan.h"

#include <system_error>
#include <utility>

namespace norvane::server::web {

namespace {

// As long as the eSCL endpoint waits for a page to be whole.
constexpr std::chrono::minutes kLongestPage{10};

}  // namespace

WebScan::WebScan(std::shared_ptr<escl::EsclJob> job, std::filesystem::path folder,
                 std::string prefix, std::int32_t dpi, std::uint64_t expectedBytes,
                 std::size_t maxPages)
    : job_(std::move(job)),
      folder_(std::move(folder)),
      prefix_(std::move(prefix)),
      dpi_(dpi),
      expectedBytes_(expectedBytes),
      maxPages_(maxPages),
      thread_([this] { run(); }) {}

WebScan::~WebScan() {
    // Ending the job comes before the join, so that the thread is not left waiting for a further
    // page. After the join nobody else adds pages, and the list is read without the lock.
    job_->end("the browser's session ended", true);
    if (thread_.joinable()) {
        thread_.join();
    }
    std::error_code ignored;
    for (const WebPage& page : pages_) {
        std::filesystem::remove(page.file, ignored);
    }
}

void WebScan::run() {
    bool failed = false;
    bool empty = false;
    std::size_t count = 0;
    while (true) {
        // Checked before asking for a page, so the job does not hand out one there is no room for;
        // a full document still ends as Done.
        if (count >= maxPages_) {
            job_->end("the browser's document is full");
            break;
        }
        const escl::EsclJob::NextPage next = job_->nextDocument();
        if (next.outcome != escl::EsclJob::Outcome::Page) {
            failed = next.outcome == escl::EsclJob::Outcome::Failed;
            // An end without any page is Empty; after at least one page the same end is Done.
            empty = !failed && count == 0;
            break;
        }
        {
            std::lock_guard lock(mutex_);
            pageUnderWay_ = next.file->path();
        }
        // Running out of time counts like a failed page. Pages linked before it stay in the list
        // and can still be taken.
        if (next.file->awaitEnd(kLongestPage) != http::GrowingFile::State::Complete) {
            job_->pageSent(next.number, false);
            job_->end("a page could not be scanned");
            failed = true;
            break;
        }
        WebPage page;
        page.file = folder_ / (prefix_ + "-" + std::to_string(++count) +
                               next.file->path().extension().string());
        page.contentType = page.file.extension() == ".png" ? "image/png" : "image/jpeg";
        page.width = job_->pixelWidth();
        page.height = job_->pixelHeight();
        page.dpi = dpi_;
        std::error_code error;
        // A file left under this name would make the link fail.
        std::filesystem::remove(page.file, error);
        std::filesystem::create_hard_link(next.file->path(), page.file, error);
        // A hard link needs both names on one file system that supports links; otherwise the page
        // is copied, and error then tells how the copy went.
        if (error) {
            std::filesystem::copy_file(next.file->path(), page.file, error);
        }
        // Sent whole: the job drops its own name of the page and goes on to the next one.
        job_->pageSent(next.number, true);
        std::lock_guard lock(mutex_);
        pageUnderWay_.clear();
        if (error) {
            failed = true;
            break;
        }
        pages_.push_back(std::move(page));
        ++pagesDone_;
    }
    // The lock taken in the loop body is gone with its scope after the break, so the mutex can be
    // locked again here.
    std::lock_guard lock(mutex_);
    pageUnderWay_.clear();
    state_ = failed ? State::Failed : empty ? State::Empty : State::Done;
}

WebScan::Progress WebScan::progress() const {
    std::lock_guard lock(mutex_);
    Progress progress;
    progress.state = state_;
    progress.pagesDone = pagesDone_;
    progress.expectedBytes = expectedBytes_;
    if (!pageUnderWay_.empty()) {
        std::error_code error;
        // The job may already have dropped this name while the path is still set; the error then
        // reads as 0 bytes.
        const auto size = std::filesystem::file_size(pageUnderWay_, error);
        progress.bytes = error ? 0 : size;
    }
    return progress;
}

std::vector<WebPage> WebScan::takePages() {
    std::lock_guard lock(mutex_);
    // Leaves the list empty, so the destructor no longer removes these files; pagesDone_ keeps its
    // count.
    return std::exchange(pages_, {});
}

}  // namespace norvane::server::web
