#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>

#include "server/escl/escl_request.h"
#include "server/http/http_message.h"
#include "server/scanner/job_copies.h"
#include "server/scanner/scanner_access.h"
#include "server/scanner/scanner_claim.h"
#include "server/scanning/page_jobs.h"

namespace norvane::server::escl {

// The eSCL (AirScan) protocol for one device, below its base path (the site finds the device
// from the port and path a request reached, see EsclRequest):
//
//   GET    <base>/ScannerCapabilities          the device's capabilities (from the catalog)
//   GET    <base>/ScannerStatus                Idle or Processing, the feeder's state, the jobs
//                                              (another client's without their URIs)
//   POST   <base>/ScanJobs                     201 with Location <base>/ScanJobs/<id>;
//                                              503 while another scanner user holds the claim
//   GET    <base>/ScanJobs/<id>/NextDocument   the next page, sent while it is scanned; the
//                                              same one again until it went whole; a Range of
//                                              it (206) leaves it there; 404 when there is none
//   GET    <base>/ScanJobs/<id>/ScanImageInfo  the page's size in pixels and bytes per row
//   DELETE <base>/ScanJobs/<id>                ends the job and drops its page (the answer
//                                              to one whose job had ended waits a moment)
//   GET    <base>/ScannerIcon[?size=N]         the device's icon, PNG, 512 (or 256, 128) px
//   GET    <base>/                             a small page about the device (its admin URL)
//
// Anything else is 404 and never reaches the scanner, as is a request for another client's job (a
// job answers its owner only, see PageJobs). A request with the Origin of a web page of another
// site is 403, and settings sent as anything but XML are 415. No request waits for the device on
// a handler thread: a page to begin or to be whole, and the end of a job under way, are waited
// for by the connection. A job holds the scanner until it ends (see PageJob); the site's reaper
// ends those nobody asks for.
class EsclService {
  public:
    using LogWriter = std::function<void(std::string_view)>;
    // The folder the next job writes its pages into, made again where it went.
    using JobFolder = std::function<std::filesystem::path()>;
    // How long the answer to a DELETE of a job that had already ended waits. SANE's airscan
    // backend (0.99.27, Debian 12's) deletes every platen job once it has its page; when the
    // program closes the device meanwhile, the backend's close waits on a cancel that its event
    // loop takes up only once no reply of ours is ready to read. Answered at once, that delete's
    // reply is read first, the job counts as done, the late cancel puts it back into a waiting
    // state nothing leaves, and the program hangs in its close. Held back, the cancel is taken
    // up while the reply is due. A DELETE that stops a job under way is answered at once.
    static constexpr std::chrono::milliseconds kEndedJobDeleteHoldBack{20};

    // Jobs go into `jobs` and write their pages into the folder `folder` gives at their start.
    EsclService(ScannerAccess& scanner, ScannerClaim& claim, scanning::PageJobs& jobs,
                JobFolder folder, LogWriter log);
    EsclService(const EsclService&) = delete;
    EsclService& operator=(const EsclService&) = delete;

    // The jobs' pages pass through `stage` as their scanner's settings say (a PDF gets a text
    // layer where the scanner is set searchable). Set before serving.
    void useDocumentStage(std::shared_ptr<DocumentStage> stage) { documents_ = std::move(stage); }

    http::HttpResponse handle(const EsclRequest& request);
    // Each job's pages also go to the copy `copies` makes for its device (the scanner's
    // archive). Set before serving.
    void copyJobsWith(JobCopyMaker copies) { copies_ = std::move(copies); }

  private:
    // The device (escl_service.cpp).
    http::HttpResponse capabilities(const EsclRequest& request);
    http::HttpResponse status(const EsclRequest& request);
    http::HttpResponse icon(const EsclRequest& request);
    http::HttpResponse page(const EsclRequest& request);
    // Its jobs (escl_job_handlers.cpp).
    http::HttpResponse createJob(const EsclRequest& request);
    http::HttpResponse nextDocument(const EsclRequest& request, const std::string& jobId);
    http::HttpResponse scanImageInfo(const EsclRequest& request, const std::string& jobId);
    http::HttpResponse deleteJob(const EsclRequest& request, const std::string& jobId);
    void writeLog(std::string_view text);

    ScannerAccess& scanner_;
    ScannerClaim& claim_;
    scanning::PageJobs& jobs_;
    const JobFolder folder_;
    std::shared_ptr<DocumentStage> documents_;
    LogWriter log_;
    JobCopyMaker copies_;
};

}  // namespace norvane::server::escl
