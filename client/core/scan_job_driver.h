#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/core/connection_failure.h"
#include "client/core/job_control.h"
#include "client/core/job_observer.h"
#include "client/core/status_text.h"
#include "common/protocol/scan_job_header.h"

namespace norvane::client {

// The values of the main window's controls that a scan reads, taken when "Scan" is pressed.
struct ScanJobSettings {
    std::string serverEntry;  // as listed: the address to connect to and the name in statuses
    std::string scannerName;
    bool multiple = false;
    bool oneFile = false;  // otherwise one file per image
    bool adf = false;
    bool duplex = false;
    bool skipBlank = false;
    bool useTimer = false;
    std::int32_t resolution = 150;
    std::int32_t saveQuality = 75;
    std::int32_t tiffCompression = 1;
    std::int32_t pixelType = 1;
    std::string fileType;  // the first three characters of the format entry
    std::string folder;
    std::int32_t quantity = 0;
    std::int32_t delaySeconds = 0;
    // The sortable page file names (see sortableStamp) in place of the regional ones.
    bool sortableNames = false;
};

// How one job, or a whole scan, ended.
struct JobOutcome {
    int filesStored = 0;
    // The names the page files were stored under, in the order they arrived.
    std::vector<std::string> storedFiles;
    // The failure shown last in the status panel.
    std::optional<StatusText> failure;
    bool cancelled = false;
    // Files the server announced with no bytes: no page, so none is stored and the job fails.
    int emptyFiles = 0;
};

// The local date and time text from which page file names are stamped.
using DateTimeText = std::function<std::string()>;

// Runs scan jobs against the server named in the settings, on the calling thread: connects,
// sends the job, follows the job mode's exchange, stores what arrives and reports to the
// observer. Every failure is reported in the status panel and returned; none is thrown.
class ScanJobDriver {
  public:
    ScanJobDriver(const ScanJobSettings& settings, JobObserver& observer, PagePacer& pagingDialog,
                  JobControl& control, DateTimeText dateTimeText);

    // Job mode 0, or 1 for a multipage flatbed document.
    JobOutcome RunSingleJob();
    // Job mode 2, or 3 for a multipage feeder document.
    JobOutcome RunFeederJob();

  private:
    struct Exchange;
    protocol::ScanJobHeader header(bool feeder) const;
    bool checkFolder(JobOutcome& outcome);
    JobOutcome runConnected(const StatusText& before, const StatusText& end,
                            const std::function<void(Exchange&, JobOutcome&)>& exchange);
    void reportFailure(std::exception_ptr failure, std::optional<ConnectionFailure> kind,
                       JobOutcome& outcome);
    // Reads what comes once the device has scanned, under the scan limit, while the observer
    // shows the device at work.
    template <class Read>
    auto awaitScanned(Exchange& exchange, Read read);
    // Returns the number of pages the server was asked for.
    std::int32_t runFlatbedPages(Exchange& exchange);
    void receiveFeederImages(Exchange& exchange, JobOutcome& outcome);
    void receiveFeederDocument(Exchange& exchange, JobOutcome& outcome);
    void receive(Exchange& exchange, const std::string& name, JobOutcome& outcome);
    std::string stamp() const;

    const ScanJobSettings& settings_;
    JobObserver& observer_;
    PagePacer& pagingDialog_;
    JobControl& control_;
    DateTimeText dateTimeText_;
};

// Everything one press of "Scan" runs: timed repetition of single jobs, a feeder job or a single
// job, chosen from the document options. The first job that fails or is cancelled ends a timed
// repetition.
JobOutcome runScan(const ScanJobSettings& settings, JobObserver& observer, PagePacer& pagingDialog,
                   JobControl& control, const DateTimeText& dateTimeText);

}  // namespace norvane::client
