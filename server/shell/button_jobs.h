#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "server/buttons/button_mapping.h"
#include "server/delivery/deliveries.h"
#include "server/documents/document_stage.h"
#include "server/scanner/scanner_access.h"
#include "server/scanner/scanner_claim.h"
#include "server/shell/delivery_settings.h"
#include "server/shell/named_scanners.h"

namespace norvane::server {

// The jobs that the scanner's buttons start. A job runs where the press was seen: on the button
// poller's thread, on the device the poll has open, the claim the poll holds going on as the
// job's (ScannerClaim::continueAs), so every front finds the scanner in use and --trace names
// the job. It scans as the button's preset says into the server's job folder and hands the files
// over to the preset's destination, which delivers them after the job; the activity log gets
// the job's start and its outcome. Its pages pass through the document stage as the scanner's
// settings ask (searchable, straighten, crop, orient), as every front's do, and get a text layer
// where the destination asks for searchable PDFs. A destination whose
// spool is full refuses the job before it scans; a job the spool refuses after its scan (it did not
// fit) is kept in the undelivered folder, never lost.
class ButtonJobs {
  public:
    using LogWriter = std::function<void(std::string_view)>;

    // The references outlive the jobs. Without `documents`, pages are stored as they are scanned.
    ButtonJobs(ScannerAccess& scanner, ScannerClaim& claim, delivery::Deliveries& deliveries,
               const DeliverySettings& settings, const NamedScanners& names,
               std::filesystem::path undelivered, LogWriter log,
               std::shared_ptr<DocumentStage> documents = nullptr);

    void run(const buttons::ButtonPress& press);

    // The jobs that scanned, for observers.
    std::size_t jobs() const { return jobs_; }

  private:
    // Sets the open device's page stage as its settings and the destination's ask; false when
    // they ask nothing.
    bool treatPages(const std::string& job, const delivery::Destination& destination);
    // Files the spool did not take, moved to a folder of their own; that folder.
    std::filesystem::path setAside(const std::vector<std::filesystem::path>& files) const;

    ScannerAccess& scanner_;
    ScannerClaim& claim_;
    delivery::Deliveries& deliveries_;
    const DeliverySettings& settings_;
    const NamedScanners& names_;
    const std::filesystem::path undelivered_;
    const LogWriter log_;
    const std::shared_ptr<DocumentStage> documents_;
    std::atomic<std::size_t> jobs_{0};
};

}  // namespace norvane::server
