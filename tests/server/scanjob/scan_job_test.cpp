/*
 * Runs whole scan jobs through RunScanJob against a fake scanner and an in-memory connection, then
 * checks the bytes sent back, the order of scanner calls and the files left on disk. In the
 * fixture, runJob turns a header into request bytes and runJobOn feeds them to the server and
 * turns what it wrote into a second stream, read through reply(). The fake scanner lives as long
 * as the test, so its calls, teardowns and unused pages carry over from job to job, and tests that
 * loop clear what they count. Tests that need a failing stream or a special scanner build the
 * connection themselves and call RunScanJob directly.
 */
#include "server/scanjob/scan_job.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/job_folder.h"
#include "common/private_file.h"
#include "common/wire_error.h"
#include "server/imaging/pdf_encoder.h"
#include "server/scanjob/job_file.h"
#include "tests/common/memory_stream.h"
#include "tests/fakes/calls_in_order.h"
#include "tests/fakes/fake_scanner.h"
#include "tests/server/scanjob/scan_job_client.h"

namespace norvane::server {
namespace {

using norvane::testing::CallsInOrder;
using norvane::testing::FakeScanner;
using norvane::testing::MemoryStream;
using norvane::testing::readFileTransfer;
using norvane::testing::scanJobHeader;
using protocol::kFeederDocument;
using protocol::kFeederImages;
using protocol::kFlatbedPages;
using protocol::kSingleImage;
using protocol::ScanJobHeader;
using protocol::writeScanJobHeader;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The length sent in place of a file. Tests read it as a plain integer because readFileTransfer
// turns every negative length into nullopt and would not tell -1 from another.
constexpr std::int32_t kNoFile = -1;

// Gives each test its own folder tree and points TEMP into it. TEMP belongs to the whole process,
// so two of these tests must not run at the same time in one process.
class ScanJobTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the folder's real name over the X's, so the string must be writable and
        // is read back as root_ afterwards.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "norvane-scanjob-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        // The job file's folder sits one level down, so that a file type naming a parent
        // folder would show up in root_.
        root_ = pattern;
        temp_ = root_ / "temp";
        std::filesystem::create_directory(temp_);
        ::setenv("TEMP", temp_.c_str(), 1);
        // Asked for only once TEMP points at temp_, so that the folder falls inside this test's
        // tree. Some tests put files here before any job has run, so they rely on the folder
        // existing from this point on.
        jobs_ = jobFolder();
    }
    void TearDown() override {
        // The job folder is removed while TEMP still has the value it was made under; the whole
        // tree goes last.
        removeJobFolder();
        ::unsetenv("TEMP");
        std::filesystem::remove_all(root_);
    }

    // Runs a job on what the client sends (its header, then `more`) and keeps what the server
    // sent in reply_. Returns whether the job ended with a failure.
    bool runJob(const ScanJobHeader& header, const std::string& more = {}) {
        // What the client writes collects in this stream's output, and those same bytes become the
        // server's input.
        MemoryStream request;
        WireChannel client(request);
        writeScanJobHeader(client, header);
        return runJobOn(request.output + more);
    }

    // Takes raw bytes instead of a header, so that a test can cut a request short at a chosen
    // byte. Returns true when the job threw a WireError; an exception of another kind leaves this
    // function and fails the test.
    bool runJobOn(const std::string& input) {
        // One byte per read, so that the stream's position shows what the job has consumed.
        stream_ = std::make_unique<MemoryStream>(input, 1);
        WireChannel connection(*stream_);
        bool failed = false;
        try {
            // documents_ is null unless a test sets it. The log text is copied into log_, which
            // keeps growing over all jobs of one test.
            RunScanJob(connection, scanner_, kDefaultPageWait,
                       {documents_, [this](std::string_view text) { log_.emplace_back(text); }});
        } catch (const WireError&) {
            // A job that ends without a file sends -1 and throws as well, so a failure here does
            // not mean that the reply is empty.
            failed = true;
        }
        EXPECT_EQ(stream_->closes, 1) << "the job closes its connection exactly once";
        // The server's output becomes the input of a new stream. The channel on the next line
        // reads from this stream, so both are replaced together after each job.
        reply_ = std::make_unique<MemoryStream>(stream_->output, 1024);
        replyChannel_ = std::make_unique<WireChannel>(*reply_);
        return failed;
    }

    // Usable only after a job has run, since runJobOn creates the channel. A reference kept from
    // an earlier job is dangling once the next one has run.
    WireChannel& reply() { return *replyChannel_; }
    // True when the server sent nothing beyond what the test has read; most checks of a reply end
    // with it to rule out surplus bytes.
    bool replyFullyRead() const { return reply_->position == reply_->input.size(); }

    // Lists names of every kind, links and folders included, without descending. The order is
    // unspecified, so an exact list is only dependable for a single entry. A missing folder
    // throws.
    std::vector<std::string> filesIn(const std::filesystem::path& folder) const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    // Adds to the pages still waiting. Each page is one unit taller than the one before, so a
    // result names its pages and their order: three pages are 850x1100, 850x1101 and 850x1102.
    // Every call starts again at 1100.
    void givePages(int count, bool blank = false) {
        for (int i = 0; i < count; ++i) {
            scanner_.pages.push_back({850, 1100 + i, blank});
        }
    }

    std::filesystem::path root_;
    std::filesystem::path temp_;
    std::filesystem::path jobs_;
    FakeScanner scanner_;
    std::shared_ptr<DocumentStage> documents_;
    std::vector<std::string> log_;
    // Kept after the job so that tests can look at how far the server read and how often it closed
    // the connection.
    std::unique_ptr<MemoryStream> stream_;
    std::unique_ptr<MemoryStream> reply_;
    // Declared after reply_ and so destroyed before it, as it reads from that stream.
    std::unique_ptr<WireChannel> replyChannel_;
};

TEST_F(ScanJobTest, SingleImageMakesSettingsBeforeOpeningAndSendsTheImage) {
    givePages(1);
    EXPECT_FALSE(runJob(scanJobHeader("JPG", kSingleImage)));

    EXPECT_EQ(readFileTransfer(reply()), "image 850x1100");
    EXPECT_TRUE(replyFullyRead());
    // The file's settings come before the source is opened, the source's between its opening and
    // the acquisition; the order among the settings of one kind is free.
    const std::string open = "openSource Fake Scanner A";
    // The values come from scanJobHeader: quality 75, pixel type 2 with TIFF compression 5. Each
    // setting is checked in a call of its own, which keeps the order between them open.
    for (const char* fileSetting : {"setSaveQuality 75", "setPixelTypeCompression 2 5"}) {
        EXPECT_THAT(scanner_.calls, CallsInOrder({fileSetting, open}));
    }
    for (const char* sourceSetting : {"setPixelType 2", "setResolution 300", "setPaperSize 1"}) {
        EXPECT_THAT(scanner_.calls, CallsInOrder({open, sourceSetting, "acquireToMemory"}));
    }
    // The image may be released only after the file has been written from it.
    EXPECT_THAT(scanner_.calls,
                CallsInOrder({open, "acquireToMemory", "writeImageFile temp.jpg", "releaseImage"}));
    // The teardown undoes the opening from the inside out: source stopped, source closed, manager
    // closed, manager unloaded.
    EXPECT_THAT(scanner_.calls, CallsInOrder({"acquireToMemory", "stopSource", "closeSource",
                                              "closeSourceManager", "unloadSourceManager"}));
    EXPECT_EQ(scanner_.callsStartingWith("acquire").size(), 1u);
    EXPECT_THAT(filesIn(jobs_), IsEmpty()) << "the job file is deleted once sent";
}

TEST_F(ScanJobTest, EachKnownFileTypeInAnyCaseNamesItsJobFile) {
    const std::pair<std::string, std::string> cases[] = {
        {"BMP", "temp.bmp"}, {"GIF", "temp.gif"}, {"JPG", "temp.jpg"}, {"jpg", "temp.jpg"},
        {"PDF", "temp.pdf"}, {"PNG", "temp.png"}, {"TIF", "temp.tif"}, {"tIf", "temp.tif"},
    };
    for (const auto& [fileType, jobFile] : cases) {
        // Cleared each round because ElementsAre below demands exactly one write, with the file
        // type turned to lower case in the name.
        scanner_.calls.clear();
        givePages(1);
        EXPECT_FALSE(runJob(scanJobHeader(fileType, kSingleImage)));
        EXPECT_EQ(readFileTransfer(reply()), "image 850x1100") << fileType;
        EXPECT_THAT(scanner_.callsStartingWith("writeImageFile"),
                    ElementsAre("writeImageFile " + jobFile));
    }
}

TEST_F(ScanJobTest, UnknownFileTypeScansNothingAndCreatesNoFile) {
    // Some of these would lead out of the job folder if they were joined to a file name, the
    // others only come close to a known type. The length 3 keeps the NUL byte, which a plain
    // literal would lose.
    const std::string cases[] = {"../", "/ab", "..j", "x/.", "JPE", "TI ", std::string("ti\0", 3),
                                 "pd "};
    for (const auto& fileType : cases) {
        scanner_.calls.clear();
        // A page is waiting, so that the missing acquisition can only come from the refused type.
        givePages(1);
        EXPECT_TRUE(runJob(scanJobHeader(fileType, kSingleImage))) << fileType;
        EXPECT_EQ(reply().readInteger(), kNoFile);
        EXPECT_TRUE(replyFullyRead());
        EXPECT_THAT(scanner_.callsStartingWith("open"), IsEmpty());
        EXPECT_THAT(scanner_.callsStartingWith("acquire"), IsEmpty());
        // The teardown runs once although no source was opened, because the client is still there.
        EXPECT_EQ(scanner_.teardowns, 1);
        scanner_.teardowns = 0;
        // The page was never taken and would otherwise pile up for the next round.
        scanner_.pages.clear();
    }
    // A file made through a parent folder name would stand here beside temp.
    EXPECT_THAT(filesIn(root_), ElementsAre("temp"));
    EXPECT_THAT(filesIn(jobs_), IsEmpty());
}

TEST_F(ScanJobTest, SourceNotOpenedSendsNoFileAndReportsTheRecordedError) {
    scanner_.openSucceeds = false;
    scanner_.errorIsPending = true;
    // The two extra bytes are page confirmations that must stay unread.
    EXPECT_TRUE(runJob(scanJobHeader("PDF", kFlatbedPages), "yn"));

    EXPECT_EQ(reply().readInteger(), kNoFile);
    EXPECT_TRUE(replyFullyRead());
    EXPECT_THAT(scanner_.callsStartingWith("acquire"), IsEmpty());
    EXPECT_THAT(scanner_.callsStartingWith("beginMultipage"), IsEmpty());
    // The server reads one byte at a time, so the position is exact: all of the header is
    // consumed, and "yn" is left.
    EXPECT_EQ(stream_->position, stream_->input.size() - 2) << "no page confirmation is read";
    // The error is reported after the teardown, once.
    ASSERT_GE(scanner_.calls.size(), 2u);
    EXPECT_EQ(scanner_.calls[scanner_.calls.size() - 2], "unloadSourceManager");
    EXPECT_EQ(scanner_.calls.back(), "reportError Unable to scan.");
}

TEST_F(ScanJobTest, NoErrorReportWhenNoneIsPending) {
    givePages(1);
    runJob(scanJobHeader("PNG", kSingleImage));
    EXPECT_THAT(scanner_.reportedErrors, IsEmpty());
}

TEST_F(ScanJobTest, NothingAcquiredOrUnknownModeSendsNoFile) {
    // Mode 0 with an empty scanner, and a mode that scans nothing although pages wait.
    for (const std::int32_t mode : {std::int32_t{kSingleImage}, 7, -1}) {
        scanner_.calls.clear();
        scanner_.pages.clear();
        // The unknown modes get a page, so that an empty scanner cannot be the reason for sending
        // no file.
        if (mode != kSingleImage) {
            givePages(1);
        }
        EXPECT_TRUE(runJob(scanJobHeader("TIF", mode))) << mode;
        EXPECT_EQ(reply().readInteger(), kNoFile);
        EXPECT_TRUE(replyFullyRead());
        // The source is opened and set up even for an unknown mode; the mode matters only after
        // that.
        EXPECT_THAT(scanner_.callsStartingWith("setPaperSize"), ElementsAre("setPaperSize 1"));
        EXPECT_THAT(scanner_.callsStartingWith("write"), IsEmpty());
    }
    EXPECT_THAT(scanner_.callsStartingWith("acquireToMemory"), IsEmpty());
}

// No pages are given, so anything sent as a file could only be what was lying at the job file's
// name beforehand.
TEST_F(ScanJobTest, LeftoverJobFileIsNeverSentAsTheResult) {
    { std::ofstream(jobs_ / "temp.pdf") << "left by an earlier job"; }
    // The target does not exist, so a check that follows links would report nothing here. The link
    // itself has to be removed.
    std::filesystem::create_symlink(root_ / "elsewhere", jobs_ / "temp.jpg");
    for (const auto* fileType : {"PDF", "JPG"}) {
        EXPECT_TRUE(runJob(scanJobHeader(fileType, kSingleImage))) << fileType;
        EXPECT_EQ(reply().readInteger(), kNoFile);
        EXPECT_TRUE(replyFullyRead());
    }
    EXPECT_THAT(filesIn(jobs_), IsEmpty());
}

TEST_F(ScanJobTest, JobFileThatCannotBeRemovedStopsTheJob) {
    // A folder with something in it cannot be deleted like a file, so the name stays taken and the
    // job must stop before it opens the source.
    std::filesystem::create_directories(jobs_ / "temp.pdf" / "inside");
    givePages(1);
    EXPECT_TRUE(runJob(scanJobHeader("PDF", kSingleImage)));
    EXPECT_EQ(reply().readInteger(), kNoFile);
    EXPECT_TRUE(replyFullyRead());
    EXPECT_THAT(scanner_.callsStartingWith("openSource"), IsEmpty());
}

TEST_F(ScanJobTest, FlatbedPagesAnswerEachConfirmationAndSendOneDocument) {
    struct Case {
        std::string confirmations;
        int pages;
        std::string document;
    };
    // With "yyyn" the server answers three times with "havepage" and then sends the document. With
    // "n" alone it sends a document of no pages, which is not a failure.
    const Case cases[] = {
        {"n", 0, "document 0"},
        {"yyyn", 3, "document 3 850x1100 850x1101 850x1102"},
        {"yyN", 2, "document 2 850x1100 850x1101"},  // any byte but "y" ends the document
    };
    for (const auto& [confirmations, pages, document] : cases) {
        scanner_.calls.clear();
        givePages(pages);
        EXPECT_FALSE(runJob(scanJobHeader("PDF", kFlatbedPages), confirmations));
        for (int i = 0; i < pages; ++i) {
            EXPECT_EQ(reply().readLine(), "havepage");
        }
        EXPECT_EQ(readFileTransfer(reply()), document) << confirmations;
        EXPECT_TRUE(replyFullyRead());
        // Opened for the job, then again for every page, and closed after every page.
        EXPECT_EQ(scanner_.callsStartingWith("openSource").size(), 1u + pages);
        // The paper size is set for the job's first opening and not again when the source is
        // reopened for a page.
        EXPECT_EQ(scanner_.callsStartingWith("setPaperSize").size(), 1u);
        EXPECT_EQ(std::ranges::count(scanner_.calls, "closeSource"), 1 + pages)
            << "one per page and one in the teardown";
        EXPECT_THAT(scanner_.callsStartingWith("isBlank"), IsEmpty());
    }
}

// Two confirmations meet one page. The second is answered all the same, since a client waits for
// one "havepage" per "y", but only one page is added to the document.
TEST_F(ScanJobTest, FlatbedPageThatBringsNothingIsStillAnswered) {
    givePages(1);
    EXPECT_FALSE(runJob(scanJobHeader("TIF", kFlatbedPages), "yyn"));
    EXPECT_EQ(reply().readLine(), "havepage");
    EXPECT_EQ(reply().readLine(), "havepage");
    EXPECT_EQ(readFileTransfer(reply()), "document 1 850x1100");
    EXPECT_THAT(scanner_.callsStartingWith("addPage"), ElementsAre("addPage"));
}

TEST_F(ScanJobTest, MultipageBeginFailingEndsTheDocumentAtOnce) {
    scanner_.beginMultipageSucceeds = false;
    givePages(2);
    EXPECT_TRUE(runJob(scanJobHeader("PDF", kFlatbedPages), "yn"));
    EXPECT_EQ(reply().readInteger(), kNoFile);
    EXPECT_TRUE(replyFullyRead());
    EXPECT_EQ(stream_->position, stream_->input.size() - 2) << "no page confirmation is read";
    // The document is ended once even though its beginning failed.
    EXPECT_THAT(scanner_.callsStartingWith("endMultipageFile"), ElementsAre("endMultipageFile"));

    scanner_.calls.clear();
    // The two pages given above are still waiting, so it is the failed beginning that keeps the
    // feeder from being used.
    EXPECT_TRUE(runJob(scanJobHeader("TIF", kFeederDocument)));
    // The end marker of the page numbers is sent even when there were no pages, and the missing
    // file is announced after it.
    EXPECT_EQ(reply().readInteger(), 65535);
    EXPECT_EQ(reply().readInteger(), kNoFile);
    EXPECT_TRUE(replyFullyRead());
    EXPECT_THAT(scanner_.callsStartingWith("acquire"), IsEmpty());
    EXPECT_THAT(scanner_.callsStartingWith("endMultipageFile"), ElementsAre("endMultipageFile"));
}

TEST_F(ScanJobTest, FeederImagesSendsEachPageAsItsOwnFile) {
    givePages(3);
    ScanJobHeader header = scanJobHeader("PNG", kFeederImages);
    header.duplex = 1;
    header.skipBlank = 1;
    EXPECT_FALSE(runJob(header));

    for (int page = 1; page <= 3; ++page) {
        // Each page comes as the integer 1, its number and its file; a 0 in place of the 1 ends
        // the job. Page 1 has height 1100, hence the 1099 below.
        EXPECT_EQ(reply().readInteger(), 1);
        EXPECT_EQ(reply().readInteger(), page);
        EXPECT_EQ(readFileTransfer(reply()), "image 850x" + std::to_string(1099 + page));
    }
    EXPECT_EQ(reply().readInteger(), 0);
    EXPECT_TRUE(replyFullyRead()) << "no final file transfer";
    EXPECT_THAT(filesIn(jobs_), IsEmpty());
    // skipBlank is set in the header, yet this mode does not ask whether a page is blank.
    EXPECT_THAT(scanner_.callsStartingWith("isBlank"), IsEmpty());
    // This checks only that the calls occur and that duplex follows the header;
    // FeederSetUpComesInItsOrder covers their order.
    EXPECT_THAT(scanner_.calls,
                ::testing::IsSupersetOf({"setMultiTransfer 1", "feederPreparation", "setFeeder 1",
                                         "setDuplex 1", "feederPreparation 1", "setAutoScan 1"}));
}

TEST_F(ScanJobTest, FeederSetUpComesInItsOrder) {
    for (const std::int32_t mode : {std::int32_t{kFeederImages}, std::int32_t{kFeederDocument}}) {
        scanner_.calls.clear();
        // The feeder is empty, which is enough here: the set-up happens before the first page is
        // looked for.
        runJob(scanJobHeader("TIF", mode));
        const auto& calls = scanner_.calls;
        const auto first = std::find(calls.begin(), calls.end(), "setMultiTransfer 1");
        ASSERT_NE(first, calls.end());
        // Takes the six calls from the first one on, so another call slipped in between them fails
        // the test too.
        EXPECT_THAT(std::vector<std::string>(first, first + 6),
                    ElementsAre("setMultiTransfer 1", "feederPreparation", "setFeeder 1",
                                "setDuplex 0", "feederPreparation 1", "setAutoScan 1"))
            << mode;
    }
}

// An empty feeder is no failure in this mode, unlike an empty scanner in kSingleImage.
TEST_F(ScanJobTest, FeederImagesWithAnEmptyFeederSendsOnlyTheEndMarker) {
    EXPECT_FALSE(runJob(scanJobHeader("JPG", kFeederImages)));
    EXPECT_EQ(reply().readInteger(), 0);
    EXPECT_TRUE(replyFullyRead());
}

TEST_F(ScanJobTest, FeederDocumentNumbersEveryAcquisitionAndSkipsBlankPages) {
    struct Case {
        std::vector<bool> blank;
        std::int32_t skipBlank;
        std::int32_t lastNumber;
        std::string document;
    };
    // Numbers count acquisitions, not pages kept. For a full, a blank and a full page the client
    // sees 1, 2, 3 and 65535, then a document of two pages when blanks are skipped and of three
    // when they are not.
    const Case cases[] = {
        {{}, 1, 1, "document 0"},  // an empty feeder still numbers its one acquisition
        {{false, true, false}, 1, 3, "document 2 850x1100 850x1100"},
        {{false, true, false}, 0, 3, "document 3 850x1100 850x1100 850x1100"},
        {{true, true}, 1, 2, "document 0"},
    };
    for (const auto& [blank, skipBlank, lastNumber, document] : cases) {
        for (const bool isBlank : blank) {
            scanner_.pages.push_back({850, 1100, isBlank});
        }
        ScanJobHeader header = scanJobHeader("PDF", kFeederDocument);
        header.skipBlank = skipBlank;
        EXPECT_FALSE(runJob(header));
        for (std::int32_t number = 1; number <= lastNumber; ++number) {
            EXPECT_EQ(reply().readInteger(), number);
        }
        EXPECT_EQ(reply().readInteger(), 65535);
        EXPECT_EQ(readFileTransfer(reply()), document);
        EXPECT_TRUE(replyFullyRead());
        EXPECT_TRUE(scanner_.images.empty()) << "every image is released";
    }
}

// A page the blank rule leaves out is never silent: the activity log tells which, by the number
// the client saw, and why.
TEST_F(ScanJobTest, EachPageLeftOutAsBlankIsLogged) {
    // Pages 2 and 4 are blank, and the log keeps these numbers even though page 3 becomes the
    // second page of the document.
    for (const bool blank : {false, true, false, true}) {
        scanner_.pages.push_back({850, 1100, blank});
    }
    ScanJobHeader header = scanJobHeader("PDF", kFeederDocument);
    header.skipBlank = 1;
    EXPECT_FALSE(runJob(header));
    EXPECT_THAT(log_, ElementsAre("Page 2 left out as blank: found blank",
                                  "Page 4 left out as blank: found blank"));
}

// The scanner's document settings give the job a page stage, in every mode and before the first
// page; settings that ask nothing, or a server without a document stage, give none. What the
// stage could not do reaches the activity log.
TEST_F(ScanJobTest, TheScannersDocumentSettingsGiveTheJobItsPageStage) {
    DocumentStageSettings noLanguages;
    const auto stage =
        std::make_shared<DocumentStage>(std::vector<std::string>{"/bin/false"}, noLanguages);
    struct Case {
        settings::DocumentSettings documents;
        std::shared_ptr<DocumentStage> stage;
        bool staged;
    };
    // The second row gets a stage although its first value is false. The third shows that a
    // language with every switch off asks for nothing, and the fourth asks for everything but has
    // no stage to draw on.
    const Case cases[] = {
        {{true, std::nullopt, std::nullopt, std::nullopt, std::nullopt}, stage, true},
        {{false, "rus", std::nullopt, true, std::nullopt}, stage, true},
        {{false, "eng", false, false, false}, stage, false},
        {{true, std::nullopt, true, true, true}, nullptr, false},
    };
    for (const Case& c : cases) {
        for (const std::int32_t mode :
             {std::int32_t{kSingleImage}, std::int32_t{kFeederDocument}}) {
            scanner_.calls.clear();
            // Without this the stage set by the previous job would still be there.
            scanner_.pageStage.reset();
            scanner_.documents = c.documents;
            documents_ = c.stage;
            givePages(1);
            runJob(scanJobHeader("PDF", mode));
            const auto& calls = scanner_.calls;
            const auto staged = std::find(calls.begin(), calls.end(), "setPageStage");
            const auto firstFile =
                std::find_if(calls.begin(), calls.end(), [](const std::string& call) {
                    return call.starts_with("acquire") || call.starts_with("beginMultipage");
                });
            if (c.staged) {
                // When the call is missing, staged is end(), which is not before firstFile, so
                // this fails for a missing stage as well as for a late one.
                EXPECT_LT(staged, firstFile) << mode;
            } else {
                EXPECT_EQ(staged, calls.end()) << mode;
            }
        }
    }
    // Earlier jobs in this test may have logged something, and the list below must match exactly.
    log_.clear();
    scanner_.documents.searchable = true;
    documents_ = stage;
    runJob(scanJobHeader("PDF", kSingleImage));
    ASSERT_TRUE(scanner_.pageStage);
    const auto file = temp_ / "staged.pdf";
    // The test calls the stage itself after the job is over. The message arrives in log_, which
    // shows that the stage was given the job's own log.
    scanner_.pageStage->wrap(std::make_unique<PdfEncoder>(file, 75), ImageFormat::Pdf);
    EXPECT_THAT(log_,
                ElementsAre("Document: no text layer: no text recognition data is installed"));
    std::filesystem::remove(file);
}

TEST_F(ScanJobTest, ClientVanishingSkipsTheJobsEndAndTheNextJobStillWorks) {
    struct Case {
        std::int32_t mode;
        std::string more;
        std::size_t cut;  // bytes of the request the server receives before the client is gone
    };
    MemoryStream headerOnly;
    WireChannel client(headerOnly);
    writeScanJobHeader(client, scanJobHeader("PDF", kFlatbedPages));
    // Measured on a header with the same file type as the jobs below, so that the cuts fall at the
    // intended bytes.
    const std::size_t headerLength = headerOnly.output.size();
    const Case cases[] = {
        {kFlatbedPages, "yy", headerLength + 2},  // gone while a page confirmation is awaited
        {kFlatbedPages, "", 5},                   // gone in the middle of the header
        {kFlatbedPages, "", headerLength - 1},    // gone before the job mode is complete
    };
    for (const auto& [mode, more, cut] : cases) {
        scanner_.calls.clear();
        scanner_.teardowns = 0;
        givePages(2);
        MemoryStream request;
        WireChannel writer(request);
        writeScanJobHeader(writer, scanJobHeader("PDF", mode));
        EXPECT_TRUE(runJobOn((request.output + more).substr(0, cut))) << cut;
        // With the client gone there is no teardown at all, whereas a job refused while the client
        // is still there has exactly one.
        EXPECT_EQ(scanner_.teardowns, 0) << "the job's own end is skipped";
        EXPECT_THAT(scanner_.callsStartingWith("endMultipageFile"), IsEmpty());
        scanner_.pages.clear();

        // The next job uses the same scanner. Its document must hold only its own page, even after
        // a job that left a document begun and never ended.
        givePages(1);
        EXPECT_FALSE(runJob(scanJobHeader("PDF", kFlatbedPages), "yn"));
        EXPECT_EQ(reply().readLine(), "havepage");
        EXPECT_EQ(readFileTransfer(reply()), "document 1 850x1100");
    }
}

// A stream whose writes fail, as when the client has gone while the server sends.
class BrokenPipeStream : public MemoryStream {
  public:
    using MemoryStream::MemoryStream;
    // Fails from the first byte on, while reading still works, so the server gets the whole
    // header.
    void writeAll(std::span<const std::byte>) override {
        throw SocketError(std::make_error_code(std::errc::broken_pipe));
    }
};

TEST_F(ScanJobTest, FailedWriteInFeederModesEndsTheJobAtOnce) {
    for (const std::int32_t mode : {std::int32_t{kFeederImages}, std::int32_t{kFeederDocument}}) {
        scanner_.calls.clear();
        scanner_.teardowns = 0;
        givePages(3);
        MemoryStream request;
        WireChannel client(request);
        writeScanJobHeader(client, scanJobHeader("TIF", mode));
        BrokenPipeStream broken(request.output);
        WireChannel connection(broken);
        // Called directly because runJob always uses a stream that accepts writes.
        EXPECT_THROW(RunScanJob(connection, scanner_), SocketError);
        EXPECT_EQ(broken.closes, 1);
        // The first page is acquired before anything is sent; the first write then fails, and the
        // other two pages are not scanned.
        EXPECT_EQ(scanner_.callsStartingWith("acquireToMemory").size(), 1u) << mode;
        EXPECT_EQ(scanner_.teardowns, 0);
        scanner_.pages.clear();
    }
}

// Writes a sparse file past what a wire integer can announce.
class HugeImageScanner : public FakeScanner {
  public:
    // Makes a file of 2147483648 bytes, one more than a signed 32-bit integer can hold. Setting
    // the size writes no data, so this stays quick.
    bool writeImageFile(ImageHandle, const std::filesystem::path& path) override {
        auto file = createPrivateFile(path);
        file.reset();
        std::filesystem::resize_file(path, std::uintmax_t{1} << 31);
        return true;
    }
};

TEST_F(ScanJobTest, FileTooLargeForTheWireIntegerIsNotSent) {
    HugeImageScanner scanner;
    scanner.pages.push_back({});
    MemoryStream request;
    WireChannel client(request);
    writeScanJobHeader(client, scanJobHeader("BMP", kSingleImage));
    MemoryStream stream(request.output);
    WireChannel connection(stream);
    EXPECT_THROW(RunScanJob(connection, scanner), LocalFileError);
    // Four FF bytes are -1 as a 32-bit integer: the client is told that there is no file and gets
    // nothing after it.
    EXPECT_EQ(stream.output, std::string(4, '\xFF'));
    EXPECT_THAT(filesIn(jobs_), IsEmpty());
}

// A client that goes away after receiving `allowed` bytes.
class CutOffStream : public MemoryStream {
  public:
    CutOffStream(std::string input, std::size_t allowed)
        : MemoryStream(std::move(input)), allowed_(allowed) {}
    // A write that would pass the limit is refused whole, so the client may end up with fewer
    // bytes than allowed_ but never with more.
    void writeAll(std::span<const std::byte> bytes) override {
        if (output.size() + bytes.size() > allowed_) {
            throw SocketError(std::make_error_code(std::errc::broken_pipe));
        }
        MemoryStream::writeAll(bytes);
    }

  private:
    std::size_t allowed_;
};

TEST_F(ScanJobTest, CutOffJobLeavesNoJobFile) {
    struct Case {
        std::int32_t mode;
        std::size_t allowed;  // bytes the client receives before it is gone
    };
    // An integer takes 4 bytes and the first page's file 14, "image 850x1100". A feeder page is
    // therefore 8 bytes of markers, 4 of length and 14 of content, 26 in all, so a limit of 30
    // lets the first page through complete but not the second.
    const Case cases[] = {
        {kSingleImage, 0},    // before the file's length
        {kSingleImage, 6},    // in the middle of the file
        {kFeederImages, 8},   // after the page markers, before the file
        {kFeederImages, 30},  // in the middle of the second page's file
    };
    for (const auto& [mode, allowed] : cases) {
        givePages(2);
        MemoryStream request;
        WireChannel client(request);
        writeScanJobHeader(client, scanJobHeader("BMP", mode));
        CutOffStream cut(request.output, allowed);
        WireChannel connection(cut);
        EXPECT_THROW(RunScanJob(connection, scanner_), SocketError);
        // Makes sure that a job file was written at all; otherwise the empty folder below would
        // prove nothing.
        EXPECT_FALSE(scanner_.callsStartingWith("writeImageFile").empty())
            << mode << " " << allowed;
        EXPECT_THAT(filesIn(jobs_), IsEmpty()) << mode << " " << allowed;
        scanner_.calls.clear();
        scanner_.pages.clear();
    }
}

// Writes the job file, then lets `plant` put something else at its name before it is sent, as
// another user of a shared folder could.
class PlantingScanner : public FakeScanner {
  public:
    std::function<void(const std::filesystem::path&)> plant;
    // The real file is removed first, since a link or pipe cannot be created at a name in use.
    // Returning true makes the job go on as if its own file were in place.
    bool writeImageFile(ImageHandle image, const std::filesystem::path& path) override {
        FakeScanner::writeImageFile(image, path);
        std::filesystem::remove(path);
        plant(path);
        return true;
    }
};

TEST_F(ScanJobTest, OnlyAJobFileOfTheServersOwnIsSent) {
    const auto secret = root_ / "secret";
    std::ofstream(secret) << "private bytes";
    // A symbolic link, a hard link and a named pipe. The hard link is a regular file of the same
    // user and stands out only by its second name. Opening a pipe for reading normally blocks
    // until someone writes, so a job that did so would hang here.
    const std::function<void(const std::filesystem::path&)> plants[] = {
        [&](const auto& path) { std::filesystem::create_symlink(secret, path); },
        [&](const auto& path) { std::filesystem::create_hard_link(secret, path); },
        [&](const auto& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
    };
    for (const auto& plant : plants) {
        PlantingScanner scanner;
        scanner.plant = plant;
        scanner.pages.push_back({});
        MemoryStream request;
        WireChannel client(request);
        writeScanJobHeader(client, scanJobHeader("PNG", kSingleImage));
        MemoryStream stream(request.output);
        WireChannel connection(stream);
        EXPECT_THROW(RunScanJob(connection, scanner), LocalFileError);
        EXPECT_EQ(stream.output, std::string(4, '\xFF')) << "-1 as without a file, nothing more";
    }
}

// A stop that cannot wait for a stuck job still takes the job files with it, and nothing else.
TEST_F(ScanJobTest, StopRemovesTheJobFolderOnly) {
    for (const char* name : {"temp.bmp", "temp.pdf"}) {
        createPrivateFile(jobs_ / name);
    }
    // Stands beside the job folder, not in it, and has to survive.
    createPrivateFile(temp_ / "scan.pdf");
    std::ofstream(root_ / "elsewhere") << "kept";
    // The link goes with the folder, but its target must not be followed and deleted.
    std::filesystem::create_symlink(root_ / "elsewhere", jobs_ / "temp.png");
    removeJobFilesAtStop();
    EXPECT_FALSE(std::filesystem::exists(jobs_));
    EXPECT_THAT(filesIn(temp_), ElementsAre("scan.pdf"));
    EXPECT_TRUE(std::filesystem::exists(root_ / "elsewhere"));
}

// In a shared TEMP another user can put anything at the names the job files once had there.
TEST_F(ScanJobTest, WhatStandsAtTheJobFileNamesInTempCannotFailAJob) {
    // The same obstacle inside the job folder stops a job; here, one level above it, it must have
    // no effect.
    std::filesystem::create_directories(temp_ / "temp.pdf" / "inside");
    std::filesystem::create_symlink(root_ / "elsewhere", temp_ / "temp.jpg");
    for (const auto* fileType : {"PDF", "JPG"}) {
        givePages(1);
        EXPECT_FALSE(runJob(scanJobHeader(fileType, kSingleImage))) << fileType;
        EXPECT_EQ(readFileTransfer(reply()), "image 850x1100") << fileType;
    }
}

TEST_F(ScanJobTest, FeederDocumentThatReachesItsPageLimitIsSentAsItStands) {
    scanner_.documentPageLimit = 3;
    givePages(5);
    // Reaching the limit counts as success in this mode: pages 1 to 3 are numbered, the end marker
    // follows, and the document is sent with a report to the user.
    EXPECT_FALSE(runJob(scanJobHeader("PDF", kFeederDocument)));
    for (std::int32_t page = 1; page <= 3; ++page) {
        EXPECT_EQ(reply().readInteger(), page);
    }
    EXPECT_EQ(reply().readInteger(), 65535);
    EXPECT_EQ(readFileTransfer(reply()), "document 3 850x1100 850x1101 850x1102");
    EXPECT_TRUE(replyFullyRead());
    EXPECT_EQ(scanner_.pages.size(), 2u) << "the rest stays in the feeder";
    EXPECT_THAT(scanner_.reportedErrors,
                ElementsAre("The document reached its page limit; it is sent as it stands."));
}

TEST_F(ScanJobTest, FlatbedDocumentThatReachesItsPageLimitEndsWithoutAFile) {
    scanner_.documentPageLimit = 2;
    givePages(3);
    // The limit is 2, so the third "y" can no longer be met and the job fails.
    EXPECT_TRUE(runJob(scanJobHeader("PDF", kFlatbedPages), "yyyn"));
    EXPECT_EQ(reply().readLine(), "havepage");
    EXPECT_EQ(reply().readLine(), "havepage");
    // Not even a -1 follows the two answers, unlike in other jobs that end without a file.
    EXPECT_TRUE(replyFullyRead()) << "the third page is neither scanned nor answered";
    EXPECT_EQ(scanner_.callsStartingWith("acquireToMemory").size(), 2u);
    EXPECT_THAT(filesIn(jobs_), IsEmpty());
}

}  // namespace
}  // namespace norvane::server
