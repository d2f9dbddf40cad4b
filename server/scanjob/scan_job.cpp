#include "server/scanjob/scan_job.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

#include "common/protocol/scan_job_header.h"
#include "common/wire_error.h"
#include "server/scanjob/job_file.h"

namespace norvane::server {

// A job runs through these states; a failed read or write leaves from any of them straight to
// "closed", skipping the end:
//
//   header read ─ job file named ─┬─ settings made ─ source open ─ mode steps ─┬─ end ─ closed
//                                 │                        └─ open failed ──────┤
//                                 └─ unknown file type, or a stale file stays ──┘
//
// The end tears the scanner down, reports a recorded error and, unless mode 2 sent its pages one
// by one, sends the job file (or the length -1 when there is none, which also ends the connection).
// A job that fails on the way removes its job file, so no cut-off job leaves one behind.
//
// A document takes a limited number of pages (see image_file.h). A feeder document that reaches
// the limit stops the feeder and is sent as it stands; a flatbed document that reaches it answers
// its last page as usual and ends the connection without a file at the next page request, since
// its exchange has no way to say "no more pages". What each mode sends and reads is in
// common/protocol/scan_job_header.h.
namespace {

using namespace protocol;

constexpr double kBlankThreshold = 0.02;
constexpr std::string_view kUnableToScan = "Unable to scan.";
constexpr std::string_view kDocumentFullReport =
    "The document reached its page limit; it is sent as it stands.";

class ScanJob {
  public:
    ScanJob(WireChannel& connection, ScannerAccess& scanner, std::chrono::milliseconds pageWait,
            ScanJobServices services, const JobCopies& copies)
        : connection_(connection),
          scanner_(scanner),
          pageWait_(pageWait),
          copies_(copies),
          pages_(std::move(services)) {}
    ~ScanJob() {
        if (copy_) {
            copy_->finish();
        }
    }

    void run() {
        try {
            header_ = readScanJobHeader(connection_);
            if (copies_) {
                copy_ = copies_(header_.scannerName);
            }
            jobFile_ = jobFilePath(header_.fileType);
            if (jobFile_ && !removeStaleJobFile(*jobFile_)) {
                jobFile_.reset();
            }
            if (jobFile_) {
                scan();
            }
            end();
        } catch (...) {
            if (jobFile_) {
                std::error_code ignored;
                std::filesystem::remove(*jobFile_, ignored);
            }
            throw;
        }
    }

  private:
    void scan() {
        scanner_.setSaveQuality(header_.saveQuality);
        scanner_.setPixelTypeCompression(header_.pixelType, header_.tiffCompression);
        if (!scanner_.openSource(header_.scannerName)) {
            return;
        }
        pages_.treatAsTheSettingsSay(scanner_);
        scanner_.setPixelType(header_.pixelType);
        scanner_.setResolution(header_.resolution);
        scanner_.setPaperSize(kPaperSizeA4);
        switch (header_.jobMode) {
            case kSingleImage:
                singleImage();
                break;
            case kFlatbedPages:
                flatbedPages();
                break;
            case kFeederImages:
                feederImages();
                break;
            case kFeederDocument:
                feederDocument();
                break;
            default:
                break;
        }
    }

    void singleImage() {
        pages_.scanning();
        scanner_.acquireToImageFile(*jobFile_);
    }

    // What became of a page meant for the document, for the activity log.
    DocumentPage told(DocumentPage page) {
        if (page == DocumentPage::kAdded || page == DocumentPage::kDocumentFull) {
            pages_.added();
        } else if (page == DocumentPage::kLeftOut) {
            pages_.leftOut(scanner_.whyLeftOut());
        }
        return page;
    }

    void flatbedPages() {
        if (!scanner_.beginMultipageFile(*jobFile_)) {
            scanner_.endMultipageFile();
            return;
        }
        bool full = false;
        while (readPageRequest() == kNextPage) {
            if (full) {
                throw LocalFileError("The flatbed document is full");
            }
            // Each page opens the source anew and closes it afterwards, so the scanner is not
            // held while the client waits on its user between pages.
            scanner_.openSource(header_.scannerName);
            scanner_.setPixelType(header_.pixelType);
            scanner_.setResolution(header_.resolution);
            pages_.scanning();
            full = told(scanner_.acquireToDocument(std::nullopt)) == DocumentPage::kDocumentFull;
            connection_.writeLine(kPageNotice);
            scanner_.closeSource();
        }
        scanner_.endMultipageFile();
    }

    // A person turns the pages between requests: this read alone may take the page wait.
    std::string readPageRequest() {
        const auto itemTimeout = connection_.readTimeout();
        connection_.setReadTimeout(pageWait_);
        std::string request = connection_.readRawText(1);
        connection_.setReadTimeout(itemTimeout);
        return request;
    }

    void feederImages() {
        sentPerPage_ = true;
        feederSetUp();
        do {
            pages_.scanning();
            if (!scanner_.acquireToImageFile(*jobFile_)) {
                break;
            }
            connection_.writeInteger(kPageMarker);
            connection_.writeInteger(pageCounter_++);
            sendFileTransfer(connection_, jobFile_);
            keepCopy();
            std::filesystem::remove(*jobFile_);
        } while (scanner_.state() >= kStateMorePending);
        connection_.writeInteger(kNoMorePages);
    }

    void feederDocument() {
        feederSetUp();
        if (!scanner_.beginMultipageFile(*jobFile_)) {
            scanner_.endMultipageFile();
            connection_.writeInteger(kDocumentEnd);
            return;
        }
        bool full = false;
        const auto blankThreshold =
            header_.skipBlank != 0 ? std::optional(kBlankThreshold) : std::nullopt;
        do {
            pages_.scanning();
            const DocumentPage page = told(scanner_.acquireToDocument(blankThreshold));
            connection_.writeInteger(pageCounter_++);
            if (page == DocumentPage::kNoPage) {
                break;
            }
            full = page == DocumentPage::kDocumentFull;
        } while (!full && scanner_.state() >= kStateMorePending);
        if (full) {
            // The pages after the limit stay in the feeder.
            scanner_.stopSource();
            scanner_.reportError(std::string(kDocumentFullReport));
        }
        scanner_.endMultipageFile();
        connection_.writeInteger(kDocumentEnd);
    }

    void feederSetUp() {
        scanner_.setMultiTransfer(1);
        scanner_.feederPreparation();
        scanner_.setFeeder(1);
        scanner_.setDuplex(header_.duplex);
        scanner_.feederPreparation(1);
        scanner_.setAutoScan(1);
    }

    void end() {
        if (sentPerPage_) {
            connection_.endOfService();
        }
        scanner_.teardown();
        if (scanner_.errorPending()) {
            scanner_.reportError(std::string(kUnableToScan));
        }
        if (!sentPerPage_) {
            sendFileTransfer(connection_, jobFile_);
            connection_.endOfService();
            keepCopy();
            std::filesystem::remove(*jobFile_);
        }
    }

    // The job file went to the client whole.
    void keepCopy() {
        if (copy_) {
            copy_->keep(*jobFile_);
        }
    }

    WireChannel& connection_;
    ScannerAccess& scanner_;
    const std::chrono::milliseconds pageWait_;
    const JobCopies& copies_;
    std::unique_ptr<JobCopy> copy_;
    ScanJobHeader header_;
    std::optional<std::filesystem::path> jobFile_;
    std::int32_t pageCounter_ = 1;
    bool sentPerPage_ = false;
    JobPages pages_;
};

}  // namespace

void RunScanJob(WireChannel& connection, ScannerAccess& scanner, std::chrono::milliseconds pageWait,
                ScanJobServices services, const JobCopies& copies) {
    // The copy is finished as the job goes, after the connection was closed: the client waits
    // for nothing of it.
    ScanJob job(connection, scanner, pageWait, std::move(services), copies);
    try {
        job.run();
    } catch (...) {
        connection.close();
        throw;
    }
    connection.close();
}

}  // namespace norvane::server
