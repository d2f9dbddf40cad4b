#include "client/core/scan_job_driver.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "client/core/page_files.h"
#include "client/core/page_pacing.h"
#include "client/core/received_file.h"
#include "client/core/reply_stream.h"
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

std::string megabytes(std::int64_t bytes) {
    constexpr double kMegabyte = 1024.0 * 1024.0;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / kMegabyte);
    return text;
}

}  // namespace

// One connection's exchange: the wire, and the stream beneath it that holds each read to its
// limit and tells a refusal from a loss.
struct ScanJobDriver::Exchange {
    WireChannel& wire;
    ReplyStream& reply;
};

ScanJobDriver::ScanJobDriver(const ScanJobSettings& settings, JobObserver& observer,
                             PagePacer& pagingDialog, JobControl& control,
                             DateTimeText dateTimeText)
    : settings_(settings),
      observer_(observer),
      pagingDialog_(pagingDialog),
      control_(control),
      dateTimeText_(std::move(dateTimeText)) {}

std::string ScanJobDriver::stamp() const {
    if (settings_.sortableNames) {
        return sortableStamp(std::time(nullptr));
    }
    return nameStamp(dateTimeText_());
}

ScanJobHeader ScanJobDriver::header(bool feeder) const {
    // One-file output counts only together with multiple: with oneFile set but multiple clear, a
    // flatbed job still gets mode 0 and a feeder job mode 2.
    const bool oneFile = settings_.multiple && settings_.oneFile;
    ScanJobHeader header;
    header.scannerName = settings_.scannerName;
    header.skipBlank = settings_.skipBlank ? 1 : 0;
    header.resolution = settings_.resolution;
    header.saveQuality = settings_.saveQuality;
    header.tiffCompression = settings_.tiffCompression;
    // A flatbed job sends 0 even when the duplex setting is on.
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
    outcome.failure = StatusText::of(messages::kFolderMissing, true);
    observer_.showStatus(*outcome.failure);
    return false;
}

template <class Read>
auto ScanJobDriver::awaitScanned(Exchange& exchange, Read read) {
    exchange.reply.expect(ReplyWait::kScan);
    observer_.awaitingScanner(true);
    auto value = read();
    observer_.awaitingScanner(false);
    exchange.reply.expect(ReplyWait::kAnswer);
    return value;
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
        [&](Exchange& exchange, JobOutcome& result) {
            observer_.showStatus(StatusText::of(messages::kSendingParametersToServer));
            protocol::startScanConnection(exchange.wire, job);
            exchange.reply.requestSent();
            // Only the timer starts the scan on its own; otherwise the text
            // would tell of a timer the user never set.
            if (settings_.useTimer) {
                observer_.showStatus(StatusText::of(messages::kStartingTimedScan));
            }
            const bool document = job.jobMode == kFlatbedPages;
            const std::int32_t pages = document ? runFlatbedPages(exchange) : 1;
            observer_.showStatus(StatusText::of(messages::kScanningFrom)
                                     .then(settings_.scannerName)
                                     .then(messages::kScanningAt)
                                     .then(settings_.serverEntry));
            try {
                receive(exchange, name, result);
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

std::int32_t ScanJobDriver::runFlatbedPages(Exchange& exchange) {
    TimedPagePacer timer(settings_.quantity, settings_.delaySeconds, control_);
    PagePacer& pacer = settings_.useTimer ? static_cast<PagePacer&>(timer) : pagingDialog_;
    observer_.pagingStarted(settings_.useTimer);
    std::int32_t pages = 0;
    bool confirmed = true;
    while (pacer.nextPage(pages, confirmed)) {
        control_.throwIfCancelled();
        exchange.wire.writeRawText(protocol::kNextPage);
        observer_.pageRequested(++pages);
        confirmed = awaitScanned(exchange, [&] { return readNonEmptyLine(exchange.wire); }) ==
                    protocol::kPageNotice;
    }
    exchange.wire.writeRawText(protocol::kNoMorePagesRequest);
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
                        [&](Exchange& exchange, JobOutcome& result) {
                            observer_.showStatus(StatusText::of(messages::kConnectedTo)
                                                     .then(settings_.serverEntry)
                                                     .then(messages::kOpeningScanner));
                            protocol::startScanConnection(exchange.wire, job);
                            exchange.reply.requestSent();
                            observer_.showStatus(StatusText::of(messages::kSendingParameters));
                            if (job.jobMode == kFeederDocument) {
                                receiveFeederDocument(exchange, result);
                            } else {
                                receiveFeederImages(exchange, result);
                            }
                        });
}

void ScanJobDriver::receiveFeederImages(Exchange& exchange, JobOutcome& outcome) {
    WireChannel& wire = exchange.wire;
    std::string runStamp;
    const auto nextMarker = [&] {
        return awaitScanned(exchange, [&] { return wire.readInteger(); });
    };
    // Any value but 0 counts as a page marker.
    for (std::int32_t n = 1; nextMarker() != kNoMorePages; ++n) {
        std::string name;
        if (settings_.sortableNames) {
            if (runStamp.empty()) {
                runStamp = stamp();
            }
            name = sortableFeederPageFileName(settings_.folder, n, runStamp, settings_.fileType);
        } else {
            name = feederPageFileName(settings_.folder, n, stamp(), settings_.fileType);
        }
        observer_.showPageNumber(wire.readInteger());
        receive(exchange, name, outcome);
    }
}

void ScanJobDriver::receiveFeederDocument(Exchange& exchange, JobOutcome& outcome) {
    WireChannel& wire = exchange.wire;
    const auto nextPage = [&] {
        return awaitScanned(exchange, [&] { return wire.readInteger(); });
    };
    for (std::int32_t page = nextPage(); page != kDocumentEnd; page = nextPage()) {
        observer_.showPageNumber(page);
    }
    const std::string name = feederDocumentFileName(settings_.folder, stamp(), settings_.fileType);
    observer_.showStatus(StatusText::fixed(kScanning));
    receive(exchange, name, outcome);
}

void ScanJobDriver::receive(Exchange& exchange, const std::string& name, JobOutcome& outcome) {
    // The length comes once the server has the whole file: the device may still be scanning.
    const TransferSteps steps{[&] {
                                  exchange.reply.expect(ReplyWait::kScan);
                                  observer_.awaitingScanner(true);
                              },
                              [&] {
                                  observer_.awaitingScanner(false);
                                  exchange.reply.expect(ReplyWait::kTransfer);
                              }};
    try {
        const std::string stored = receiveFileTransfer(
            exchange.wire, name, settings_.fileType,
            [this](std::int64_t received, std::int64_t total) {
                observer_.transferProgress(received, total);
            },
            steps);
        ++outcome.filesStored;
        outcome.storedFiles.push_back(stored);
        observer_.fileStored(stored);
    } catch (const EmptyFileError&) {
        // The connection is still in step: the job's other pages are taken, and the job fails
        // once it has ended.
        ++outcome.emptyFiles;
    }
    exchange.reply.expect(ReplyWait::kAnswer);
}

JobOutcome ScanJobDriver::runConnected(
    const StatusText& before, const StatusText& end,
    const std::function<void(Exchange&, JobOutcome&)>& exchange) {
    JobOutcome outcome;
    std::exception_ptr failure;
    std::optional<ConnectionFailure> kind;
    observer_.showStatus(before);
    try {
        const auto address = parseServerAddress(settings_.serverEntry);
        if (!address) {
            throw SocketError(std::make_error_code(std::errc::invalid_argument));
        }
        WatchedConnection connection(control_, *address);
        ReplyStream reply(connection.stream(), control_.limits());
        WireChannel wire(reply);
        Exchange current{wire, reply};
        // However the exchange ends, the connection is closed and the end status shown before
        // a failure is reported; how the connection ended is read off it before it is closed.
        try {
            exchange(current, outcome);
        } catch (...) {
            failure = std::current_exception();
            if (!control_.cancelled()) {
                kind = classifyConnectionFailure(failure, &reply);
            }
        }
        connection.stream().close();
        observer_.showStatus(end);
        if (!failure && outcome.emptyFiles > 0) {
            failure = std::make_exception_ptr(EmptyFileError());
        }
    } catch (...) {
        failure = std::current_exception();
        kind = classifyConnectionFailure(failure, nullptr);
        if (control_.cancelled()) {
            observer_.showStatus(end);
        }
    }
    if (failure) {
        reportFailure(failure, kind, outcome);
    }
    return outcome;
}

void ScanJobDriver::reportFailure(std::exception_ptr failure, std::optional<ConnectionFailure> kind,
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
    if (kind) {
        // The busy server's message follows the one of a server that cannot be reached.
        if (*kind == ConnectionFailure::kBusy) {
            observer_.showStatus(StatusText::of(messages::kCannotReachServer, true));
        }
        const auto address = parseServerAddress(settings_.serverEntry);
        fail(connectionFailureStatus(*kind, address, control_.limits()));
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
    } catch (const WrongFileTypeError& error) {
        fail(StatusText::of(messages::kWrongFileType, {error.fileType()}));
    } catch (const FileDoesNotFitError& error) {
        fail(StatusText::of(
            messages::kFileDoesNotFit,
            {megabytes(error.length()), megabytes(error.available()), error.folder()}));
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
    // A delay of 3 reports 3, 2 and 1, a second apart; 0 or less returns at once. A cancel leaves
    // the wait as an exception, which the caller turns into an outcome.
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
        total.failure = job.failure;
        // A series that went on after a failure would count on as if all were well while
        // every further job met the same fault.
        if (job.cancelled || job.failure) {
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
    // Tested first, so timed repetition wins over the feeder when both are set. With oneFile the
    // timer does not repeat jobs: without the feeder, one single job runs and the timer paces its
    // pages.
    if (settings.multiple && !settings.oneFile && settings.useTimer) {
        return runTimedJobs(driver, settings, observer, control);
    }
    if (settings.multiple && settings.adf) {
        return driver.RunFeederJob();
    }
    // Also taken when adf is set but multiple is not, so the feeder setting has no effect then.
    return driver.RunSingleJob();
}

}  // namespace

JobOutcome runScan(const ScanJobSettings& settings, JobObserver& observer, PagePacer& pagingDialog,
                   JobControl& control, const DateTimeText& dateTimeText) {
    ScanJobDriver driver(settings, observer, pagingDialog, control, dateTimeText);
    const JobOutcome outcome = runChosenJobs(driver, settings, observer, control);
    if (outcome.cancelled) {
        observer.showStatus(StatusText::of(messages::kCancelled));
    } else if (outcome.filesStored == 0 && !outcome.failure) {
        // A scan that ended well with nothing to store (an empty feeder, a document finished
        // before its first page, no repetitions) says so rather than leave a "Ready" that hides
        // it.
        observer.showStatus(StatusText::of(messages::kNothingScanned));
    }
    return outcome;
}

}  // namespace norvane::client
