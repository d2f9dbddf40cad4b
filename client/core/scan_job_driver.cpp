#include "client/core/scan_job_driver.h"

#include <filesystem>
#include <system_error>

#include "client/core/connection_failure.h"
#include "client/core/page_files.h"
#include "client/core/page_pacing.h"
#include "client/core/server_address.h"
#include "common/protocol/scan_job_header.h"
#include "common/wire_error.h"

namespace norvane::client {

namespace {

using protocol::kDocumentEnd;
using protocol::kFeederDocument;
using protocol::kFeederImages;
using protocol::kFlatbedPages;
using protocol::kNoMorePages;
using protocol::kSingleImage;
using protocol::ScanJobHeader;

// RunFeederJob ends with this text in every interface language.
constexpr const char* kFeederReady = "Ready";
constexpr const char* kScanning = "Scanning...";

// Reads wire lines until one is not empty.
std::string readNonEmptyLine(WireChannel& wire) {
    for (;;) {
        std::string line = wire.readLine();
        if (!line.empty()) {
            return line;
        }
    }
}

}  // namespace

ScanJobDriver::ScanJobDriver(const ScanJobSettings& settings, JobObserver& observer,
                             PagePacer& pagingDialog, JobControl& control,
                             DateTimeText dateTimeText)
    : settings_(settings),
      observer_(observer),
      pagingDialog_(pagingDialog),
      control_(control),
      dateTimeText_(std::move(dateTimeText)) {}

std::string ScanJobDriver::stamp() const {
    return nameStamp(dateTimeText_());
}

ScanJobHeader ScanJobDriver::header(bool feeder) const {
    const bool oneFile = settings_.multiple && settings_.oneFile;
    ScanJobHeader header;
    header.scannerName = settings_.scannerName;
    header.skipBlank = settings_.skipBlank ? 1 : 0;
    header.resolution = settings_.resolution;
    header.saveQuality = settings_.saveQuality;
    header.tiffCompression = settings_.tiffCompression;
    header.duplex = feeder && settings_.duplex ? 1 : 0;
    header.pixelType = settings_.pixelType;
    header.fileType = settings_.fileType;
    if (feeder) {
        header.jobMode = oneFile ? kFeederDocument : kFeederImages;
    } else {
        header.jobMode = oneFile ? kFlatbedPages : kSingleImage;
    }
    return header;
}

bool ScanJobDriver::checkFolder(JobOutcome& outcome) {
    std::error_code ignored;
    if (!settings_.folder.empty() && std::filesystem::is_directory(settings_.folder, ignored)) {
        return true;
    }
    observer_.reportMissingFolder();
    outcome.handled = true;
    outcome.failure = StatusText::of(messages::kFolderMissing, true);
    observer_.showStatus(*outcome.failure);
    return false;
}

JobOutcome ScanJobDriver::RunSingleJob() {
    JobOutcome outcome;
    observer_.showStatus(StatusText::of(messages::kStartingScan));
    if (!checkFolder(outcome)) {
        return outcome;
    }
    // The stamp is the moment the job starts, before the connection is made.
    const std::string name = singleJobFileName(settings_.folder, stamp(), settings_.fileType);
    const ScanJobHeader job = header(false);
    return runConnected(
        StatusText::of(messages::kConnecting), StatusText::of(messages::kReady),
        [&](WireChannel& wire, JobOutcome& result) {
            observer_.showStatus(StatusText::of(messages::kSendingParametersToServer));
            protocol::startScanConnection(wire, job);
            // Only the timer starts the scan on its own; otherwise the text
            // would tell of a timer the user never set.
            if (settings_.useTimer) {
                observer_.showStatus(StatusText::of(messages::kStartingTimedScan));
            }
            const bool document = job.jobMode == kFlatbedPages;
            const std::int32_t pages = document ? runFlatbedPages(wire) : 1;
            observer_.showStatus(StatusText::of(messages::kScanningFrom)
                                     .then(settings_.scannerName)
                                     .then(messages::kScanningAt)
                                     .then(settings_.serverEntry));
            try {
                receive(wire, name, result);
            } catch (const NoFileError&) {
                // A document finished before its first page has nothing to
                // send: the server's "no file" is the expected answer then,
                // and so is an empty file.
                if (pages > 0) {
                    throw;
                }
            }
            if (pages == 0) {
                result.emptyFiles = 0;
            }
        });
}

std::int32_t ScanJobDriver::runFlatbedPages(WireChannel& wire) {
    TimedPagePacer timer(settings_.quantity, settings_.delaySeconds, control_);
    PagePacer& pacer = settings_.useTimer ? static_cast<PagePacer&>(timer) : pagingDialog_;
    observer_.pagingStarted(settings_.useTimer);
    std::int32_t pages = 0;
    bool confirmed = true;
    while (pacer.nextPage(pages, confirmed)) {
        control_.throwIfCancelled();
        wire.writeRawText(protocol::kNextPage);
        observer_.pageRequested(++pages);
        confirmed = readNonEmptyLine(wire) == protocol::kPageNotice;
    }
    wire.writeRawText(protocol::kNoMorePagesRequest);
    observer_.pagingEnded(settings_.useTimer);
    return pages;
}

JobOutcome ScanJobDriver::RunFeederJob() {
    JobOutcome outcome;
    observer_.showStatus(StatusText::of(messages::kStartingFeederScan));
    if (!checkFolder(outcome)) {
        return outcome;
    }
    const ScanJobHeader job = header(true);
    return runConnected(StatusText::of(messages::kConnectingTo)
                            .then(settings_.serverEntry)
                            .then(messages::kClosingConnectingTo),
                        StatusText::fixed(kFeederReady),
                        [&](WireChannel& wire, JobOutcome& result) {
                            observer_.showStatus(StatusText::of(messages::kConnectedTo)
                                                     .then(settings_.serverEntry)
                                                     .then(messages::kOpeningScanner));
                            protocol::startScanConnection(wire, job);
                            observer_.showStatus(StatusText::of(messages::kSendingParameters));
                            if (job.jobMode == kFeederDocument) {
                                receiveFeederDocument(wire, result);
                            } else {
                                receiveFeederImages(wire, result);
                            }
                        });
}

void ScanJobDriver::receiveFeederImages(WireChannel& wire, JobOutcome& outcome) {
    // Any value but 0 counts as a page marker.
    for (std::int32_t n = 1; wire.readInteger() != kNoMorePages; ++n) {
        const std::string name =
            feederPageFileName(settings_.folder, n, stamp(), settings_.fileType);
        observer_.showPageNumber(wire.readInteger());
        receive(wire, name, outcome);
    }
}

void ScanJobDriver::receiveFeederDocument(WireChannel& wire, JobOutcome& outcome) {
    for (std::int32_t page = wire.readInteger(); page != kDocumentEnd; page = wire.readInteger()) {
        observer_.showPageNumber(page);
    }
    const std::string name = feederDocumentFileName(settings_.folder, stamp(), settings_.fileType);
    observer_.showStatus(StatusText::fixed(kScanning));
    receive(wire, name, outcome);
}

void ScanJobDriver::receive(WireChannel& wire, const std::string& name, JobOutcome& outcome) {
    try {
        const std::string stored =
            receiveFileTransfer(wire, name, [this](std::int64_t received, std::int64_t total) {
                observer_.transferProgress(received, total);
            });
        ++outcome.filesStored;
        outcome.storedFiles.push_back(stored);
        observer_.fileStored(stored);
    } catch (const EmptyFileError&) {
        // The connection is still in step: the job's other pages are taken, and the job fails
        // once it has ended.
        ++outcome.emptyFiles;
    }
}

JobOutcome ScanJobDriver::runConnected(
    const StatusText& before, const StatusText& end,
    const std::function<void(WireChannel&, JobOutcome&)>& exchange) {
    JobOutcome outcome;
    bool connected = false;
    bool replied = false;
    bool ended = false;
    observer_.showStatus(before);
    try {
        const auto address = parseServerAddress(settings_.serverEntry);
        if (!address) {
            throw SocketError(std::make_error_code(std::errc::invalid_argument));
        }
        WatchedConnection connection(control_, *address);
        connected = true;
        ReplyWatchingStream counted(connection.stream());
        WireChannel wire(counted);
        wire.setReadTimeout(control_.limits().reply);
        // However the exchange ends, the connection is closed and the end status shown before
        // a failure is reported.
        try {
            exchange(wire, outcome);
        } catch (...) {
            replied = counted.replied();
            connection.stream().close();
            observer_.showStatus(end);
            ended = true;
            throw;
        }
        connection.stream().close();
        observer_.showStatus(end);
        if (outcome.emptyFiles > 0) {
            throw EmptyFileError();
        }
    } catch (...) {
        reportFailure(std::current_exception(), connected, replied, outcome);
        if (outcome.cancelled && !ended) {
            observer_.showStatus(end);
        }
    }
    return outcome;
}

void ScanJobDriver::reportFailure(std::exception_ptr failure, bool connected, bool replied,
                                  JobOutcome& outcome) {
    const auto fail = [&](StatusText status) {
        status.isError = true;
        outcome.failure = status;
        observer_.showStatus(status);
    };
    // A connection cut by the user fails in whatever way the cut shows where the job was.
    if (control_.cancelled()) {
        outcome.cancelled = true;
        return;
    }
    if (const auto kind = classifyConnectionFailure(failure, connected, replied)) {
        // A server that could not be reached, was busy or did not answer may serve the next job
        // of a timed repetition; a broken exchange ends it.
        switch (*kind) {
            case ConnectionFailure::kUnreachable:
                outcome.handled = true;
                fail(StatusText::of(messages::kCannotReachServer));
                break;
            case ConnectionFailure::kBusy:
                outcome.handled = true;
                fail(StatusText::of(messages::kCannotReachServer));
                fail(StatusText::of(messages::kServerBusy));
                break;
            case ConnectionFailure::kStoppedAnswering:
                outcome.handled = true;
                fail(StatusText::of(messages::kServerStoppedAnswering));
                break;
            case ConnectionFailure::kLost:
                fail(StatusText::of(messages::kConnectionLost));
                break;
            case ConnectionFailure::kBadReply:
                fail(StatusText::of(messages::kInvalidReply));
                break;
        }
        return;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const JobCancelledError&) {
        outcome.cancelled = true;
    } catch (const NoFileError&) {
        fail(StatusText::of(messages::kCannotReachServer));
    } catch (const EmptyFileError&) {
        fail(StatusText::of(messages::kEmptyFile));
    } catch (const PageFileError& error) {
        fail(StatusText::fixed(error.what()));
    } catch (const std::exception& error) {
        // Whatever else went wrong ends the job with its message instead of the worker thread.
        fail(StatusText::fixed(error.what()));
    }
}

namespace {

// The pause between two timed jobs, counted down once a second for the user.
void waitForNextJob(JobObserver& observer, JobControl& control, std::int32_t jobsDone,
                    std::int32_t jobsTotal, std::int32_t delaySeconds) {
    for (std::int32_t left = delaySeconds; left > 0; --left) {
        observer.nextJobCountdown(jobsDone, jobsTotal, left);
        control.wait(std::chrono::seconds(1));
    }
}

JobOutcome runTimedJobs(ScanJobDriver& driver, const ScanJobSettings& settings,
                        JobObserver& observer, JobControl& control) {
    JobOutcome total;
    for (std::int32_t i = 0; i < settings.quantity; ++i) {
        const JobOutcome job = driver.RunSingleJob();
        total.filesStored += job.filesStored;
        total.storedFiles.insert(total.storedFiles.end(), job.storedFiles.begin(),
                                 job.storedFiles.end());
        total.cancelled = job.cancelled;
        if (job.failure) {
            total.failure = job.failure;
        }
        if (job.cancelled || (job.failure && !job.handled)) {
            return total;
        }
        if (settings.quantity != i + 1) {
            try {
                waitForNextJob(observer, control, i + 1, settings.quantity, settings.delaySeconds);
            } catch (const JobCancelledError&) {
                total.cancelled = true;
                return total;
            }
        }
    }
    return total;
}

JobOutcome runChosenJobs(ScanJobDriver& driver, const ScanJobSettings& settings,
                         JobObserver& observer, JobControl& control) {
    if (settings.multiple && !settings.oneFile && settings.useTimer) {
        return runTimedJobs(driver, settings, observer, control);
    }
    if (settings.multiple && settings.adf) {
        return driver.RunFeederJob();
    }
    return driver.RunSingleJob();
}

}  // namespace

JobOutcome runScan(const ScanJobSettings& settings, JobObserver& observer, PagePacer& pagingDialog,
                   JobControl& control, const DateTimeText& dateTimeText) {
    ScanJobDriver driver(settings, observer, pagingDialog, control, dateTimeText);
    const JobOutcome outcome = runChosenJobs(driver, settings, observer, control);
    // A scan that ended well with nothing to store (an empty feeder, a document finished before
    // its first page, no repetitions) says so rather than leave a "Ready" that hides it.
    if (outcome.filesStored == 0 && !outcome.failure && !outcome.cancelled) {
        observer.showStatus(StatusText::of(messages::kNothingScanned));
    }
    return outcome;
}

}  // namespace norvane::client
