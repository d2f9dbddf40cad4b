/*
 * Runs a PageJob against a fake scanner with a feeder and checks the states it reports, the files
 * it hands out and when it gives the scanner claim back. Each test drives the job as a client's
 * requests would: nextDocument() for a page, awaitEnd() on its file until that is complete, then
 * pageSent() to report it sent. The fixture owns the scanner, the claim and the folder that the
 * job uses, so a job must be gone before the fixture is. Tests with several cases reuse the one
 * claim, so each job has to release it before the next starts.
 */
#include "server/scanning/page_job.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/trace.h"
#include "tests/common/captured_standard_error.h"
#include "tests/fakes/fake_scanner.h"

namespace norvane::server::scanning {
namespace {

namespace fs = std::filesystem;
using testing::CapturedStandardError;

ServedDevice feederDevice() {
    ServedDevice device;
    device.name = "Fake Scanner A";
    device.basePath = "/eSCL";
    device.description.pixelTypes = {kPixelRgb};
    device.description.resolutions = {150};
    device.description.feeder = true;
    device.description.width = 8.5;
    device.description.height = 11.0;
    return device;
}

ScanSettings feederSettings() {
    ScanSettings settings;
    settings.source = InputSource::Feeder;
    settings.xResolution = settings.yResolution = 150;
    return settings;
}

// The trace's lines without the program's name before them.
std::vector<std::string> traceLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // Lines without the marker are dropped, so other output on standard error can't disturb
        // the comparison. The marker is 7 characters long, so `at + 7` is the first character of
        // the message.
        const auto at = line.find("trace: ");
        if (at != std::string::npos) {
            lines.push_back(line.substr(at + 7));
        }
    }
    return lines;
}

class PageJobTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run at the same time out of each
        // other's folders.
        folder_ = fs::temp_directory_path() /
                  ("norvane-page-job-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder_);
        setTraceOn(true);
    }
    void TearDown() override {
        // The switch outlives the fixture, so it is turned off here; otherwise later tests in this
        // process would run with it on.
        setTraceOn(false);
        fs::remove_all(folder_);
    }

    // A job of the feeder with `pages` pages in it, the claim taken for it.
    std::unique_ptr<PageJob> startJob(int pages, const ScanSettings& settings = feederSettings()) {
        // assign() replaces whatever an earlier case left in the feeder. The claim is taken here
        // and not by the job, and its text is what the trace repeats as the holder.
        scanner_.pages.assign(pages, testing::FakeScanner::Page{});
        EXPECT_TRUE(claim_.take(ScannerUser::PageJob, "page job 7 for 192.0.2.1"));
        return std::make_unique<PageJob>("7", feederDevice(), settings, scanner_, claim_, folder_,
                                         nullptr);
    }

    fs::path folder_;
    testing::FakeScanner scanner_;
    ScannerClaim claim_;
};

// Every state a job passes through, and why, in the order it passed through them; the claim's
// changes where they came.
TEST_F(PageJobTest, EachChangeOfTheJobAndOfTheClaimIsTracedWithItsCause) {
    // The capture has to stand before startJob(), because taking the claim already writes the
    // first expected line.
    const CapturedStandardError standardError;
    const auto job = startJob(2);
    ASSERT_TRUE(job->started());
    for (std::int32_t number = 1; number <= 2; ++number) {
        const PageJob::NextPage page = job->nextDocument();
        ASSERT_EQ(page.outcome, PageJob::Outcome::Page);
        // Waiting for the complete file before reporting it sent fixes the order of the trace;
        // without it the job might still be scanning the page.
        ASSERT_EQ(page.file->awaitEnd(std::chrono::seconds(10)),
                  http::GrowingFile::State::Complete);
        job->pageSent(page.number, true);
    }
    EXPECT_EQ(job->nextDocument().outcome, PageJob::Outcome::NoMorePages);
    EXPECT_EQ(job->progress().state, PageJobState::Completed);
    EXPECT_EQ(traceLines(standardError.text()),
              (std::vector<std::string>{
                  "scanner claim: free -> held (taken by page job 7 for 192.0.2.1)",
                  "page job 7: starting -> waiting (started on Fake Scanner A)",
                  "page job 7: waiting -> scanning (page 1 asked for)",
                  "page job 7: scanning -> page ready (page 1 scanned)",
                  "page job 7: page ready -> between pages (page 1 went whole)",
                  "page job 7: between pages -> scanning (page 2 asked for)",
                  "page job 7: scanning -> last page ready (the feeder is empty)",
                  "scanner claim: held -> free (given back by page job 7 for 192.0.2.1)",
                  "page job 7: last page ready -> completed (page 2 went whole)",
              }));
}

// A job ended with a page left shows that page until it goes; a delete of a job under way drops
// its page and cancels it.
TEST_F(PageJobTest, AnEndWithAPageLeftWaitsForThePageAndADeleteCancels) {
    const struct {
        const char* what;
        bool deleted;
        PageJobState afterEnd;
        PageJobState afterPage;
    } cases[] = {
        {"the server stops", false, PageJobState::LastPageReady, PageJobState::Aborted},
        {"the client deletes it", true, PageJobState::Canceled, PageJobState::Canceled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto job = startJob(3);
        const PageJob::NextPage page = job->nextDocument();
        ASSERT_EQ(page.outcome, PageJob::Outcome::Page);
        ASSERT_EQ(page.file->awaitEnd(std::chrono::seconds(10)),
                  http::GrowingFile::State::Complete);
        // With the server stopping, the ready page stays: one image to transfer, its file on disk,
        // and Aborted once it is sent. With a delete, the job is Canceled at once, nothing is left
        // to transfer and the file is gone, so the late pageSent() leaves the state as it is.
        job->end(c.what, c.deleted);
        EXPECT_FALSE(claim_.holder());
        EXPECT_EQ(job->progress().state, c.afterEnd);
        EXPECT_EQ(job->progress().imagesToTransfer, c.deleted ? 0 : 1);
        EXPECT_EQ(fs::exists(page.file->path()), !c.deleted);
        job->pageSent(page.number, true);
        EXPECT_EQ(job->progress().state, c.afterPage);
        EXPECT_FALSE(fs::exists(page.file->path()));
    }
}

// A feeder job asked for one PDF sends one file: the document of every page the feeder holds, or
// of as many as the document takes; then the job is complete and its pages count as sent.
TEST_F(PageJobTest, AFeederJobAskedForOneDocumentSendsItsPagesInOneFile) {
    // A limit of 0 means no limit, so all 3 pages go in. With 4 pages and a limit of 2 the
    // document holds two, and the job still ends as completed with 2 images.
    const struct {
        const char* what;
        int pages;
        std::size_t limit;
        const char* document;
    } cases[] = {
        {"the whole feeder", 3, 0, "document 3 850x1100 850x1100 850x1100"},
        {"a full document", 4, 2, "document 2 850x1100 850x1100"},
    };
    ScanSettings settings = feederSettings();
    settings.documentFormat = "application/pdf";
    settings.concatenate = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scanner_.documentPageLimit = c.limit;
        const auto job = startJob(c.pages, settings);
        const PageJob::NextPage page = job->nextDocument();
        ASSERT_EQ(page.outcome, PageJob::Outcome::Page);
        ASSERT_EQ(page.file->awaitEnd(std::chrono::seconds(10)),
                  http::GrowingFile::State::Complete);
        std::string text;
        // The fake writes a line of text in place of a PDF: the page count, then each page's size.
        std::getline(std::ifstream(page.file->path()), text);
        EXPECT_EQ(text, c.document);
        EXPECT_EQ(job->progress().state, PageJobState::LastPageReady);
        job->pageSent(page.number, true);
        EXPECT_EQ(job->nextDocument().outcome, PageJob::Outcome::NoMorePages);
        EXPECT_EQ(job->progress().state, PageJobState::Completed);
        EXPECT_EQ(job->progress().imagesCompleted, c.limit > 0 ? c.limit : c.pages);
        EXPECT_FALSE(claim_.holder());
    }
}

}  // namespace
}  // namespace norvane::server::scanning
