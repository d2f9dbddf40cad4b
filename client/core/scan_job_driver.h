#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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
};

// How one job, or a whole scan, ended.
struct JobOutcome {
    int filesStored = 0;
    // The names the page files were stored under, in the order they arrived.
    std::vector<std::string> storedFiles;
    // The failure shown last in the status panel.
    std::optional<StatusText> failure;
    // The job dealt with its failure itself (a missing folder, a server that could not be
    // reached or was busy): timed repetition goes on after it. Any other failure ends it.
    bool handled = false;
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
    protocol::ScanJobHeader header(bool feeder) const;
    bool checkFolder(JobOutcome& outcome);
    JobOutcome runConnected(const StatusText& before, const StatusText& end,
                            const std::function<void(WireChannel&, JobOutcome&)>& exchange);
    void reportFailure(std::exception_ptr failure, bool connected, bool replied,
                       JobOutcome& outcome);
    // Returns the number of pages the server was asked for.
    std::int32_t runFlatbedPages(WireChannel& wire);
    void receiveFeederImages(WireChannel& wire, JobOutcome& outcome);
    void receiveFeederDocument(WireChannel& wire, JobOutcome& outcome);
    void receive(WireChannel& wire, const std::string& name, JobOutcome& outcome);
    std::string stamp() const;

    const ScanJobSettings& settings_;
    JobObserver& observer_;
    PagePacer& pagingDialog_;
    JobControl& control_;
    DateTimeText dateTimeText_;
};

// Everything one press of "Scan" runs: timed repetition of single jobs, a feeder job or a single
// job, chosen from the document options.
JobOutcome runScan(const ScanJobSettings& settings, JobObserver& observer, PagePacer& pagingDialog,
                   JobControl& control, const DateTimeText& dateTimeText);

}  // namespace norvane::client
