#include "server/escl/escl_service.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "server/escl/escl_answers.h"
#include "server/escl/escl_documents.h"
#include "server/escl/job_status.h"
#include "server/escl/scanner_icon.h"
#include "server/escl/status_page.h"
#include "server/http/origin.h"

namespace norvane::server::escl {

namespace {

// A path below a device's base that names one of its jobs: "ScanJobs/<id>" and what follows.
struct JobPath {
    std::string id;
    // "NextDocument", "ScanImageInfo", or empty for the job itself.
    std::string part;
};

std::optional<JobPath> jobPathOf(std::string_view rest) {
    constexpr std::string_view kJobs = "ScanJobs/";
    if (!rest.starts_with(kJobs)) {
        return std::nullopt;
    }
    rest.remove_prefix(kJobs.size());
    const std::size_t slash = rest.find('/');
    JobPath path{std::string(rest.substr(0, slash)), slash == std::string_view::npos
                                                         ? std::string()
                                                         : std::string(rest.substr(slash + 1))};
    if (path.id.empty()) {
        return std::nullopt;
    }
    return path;
}

// The size a client asks for in "?size=N"; 0 when it names none.
int askedIconSide(const std::string& target) {
    const std::size_t query = target.find('?');
    if (query == std::string::npos) {
        return 0;
    }
    const std::size_t at = target.find("size=", query);
    if (at == std::string::npos) {
        return 0;
    }
    // At most four characters are read and `atoi` stops at the first that is no digit, so
    // "?size=64&x=1" gives 64. Text that doesn't start with a number gives 0, which `icon` treats
    // like no size at all.
    const std::string digits = target.substr(at + 5, 4);
    return std::atoi(digits.c_str());
}

}  // namespace

EsclService::EsclService(ScannerAccess& scanner, ScannerClaim& claim, scanning::PageJobs& jobs,
                         JobFolder folder, LogWriter log)
    : scanner_(scanner),
      claim_(claim),
      jobs_(jobs),
      folder_(std::move(folder)),
      log_(std::move(log)) {}

http::HttpResponse EsclService::handle(const EsclRequest& request) {
    // eSCL clients are programs and send no Origin: one of another site is a web page that a
    // visitor opened, sending its requests through the visitor's browser.
    if (!http::fromOwnOrigin(request.http)) {
        return http::HttpResponse::text(403, "Not for the pages of other sites");
    }
    const std::string& method = request.http.method;
    const std::string& rest = request.rest;
    if (method == "GET") {
        if (rest.empty()) {
            return page(request);
        }
        if (rest == "ScannerCapabilities") {
            return capabilities(request);
        }
        if (rest == "ScannerStatus") {
            return status(request);
        }
        if (rest == "ScannerIcon") {
            return icon(request);
        }
    }
    if (method == "POST" && rest == "ScanJobs") {
        return createJob(request);
    }
    if (const std::optional<JobPath> job = jobPathOf(rest)) {
        if (method == "GET" && job->part == "NextDocument") {
            return nextDocument(request, job->id);
        }
        if (method == "GET" && job->part == "ScanImageInfo") {
            return scanImageInfo(request, job->id);
        }
        if (method == "DELETE" && job->part.empty()) {
            return deleteJob(request, job->id);
        }
    }
    return http::HttpResponse::text(404, "Not found");
}

http::HttpResponse EsclService::capabilities(const EsclRequest& request) {
    const std::string base = request.baseUrl();
    return xmlAnswer(capabilitiesDocument(request.device, {base + "/", base + "/ScannerIcon"}));
}

http::HttpResponse EsclService::icon(const EsclRequest& request) {
    const int asked = askedIconSide(request.http.target);
    const std::optional<std::string> png = scannerIconPng(asked == 0 ? kIconSides[0] : asked);
    if (!png) {
        return http::HttpResponse::text(404, "No icon of that size");
    }
    http::HttpResponse response;
    response.contentType = "image/png";
    response.body = *png;
    return response;
}

http::HttpResponse EsclService::page(const EsclRequest& request) {
    const std::string base = request.baseUrl();
    http::HttpResponse response;
    response.contentType = "text/html; charset=utf-8";
    response.body = statusPage(request.device, claim_.inUse(), base, base + "/ScannerIcon?size=256",
                               request.scanPageUrl);
    return response;
}

http::HttpResponse EsclService::status(const EsclRequest& request) {
    const bool processing = claim_.inUse();
    // Without a sensor to ask, the feeder is taken as loaded unless a job of this device has
    // just found it empty: a new job finds out what the device holds.
    FeederState feeder =
        request.device.description.feeder ? FeederState::Loaded : FeederState::None;
    std::vector<JobInfo> infos;
    const auto now = scanning::PageJob::Clock::now();
    for (const auto& listed : jobs_.ofDevice(request.device.basePath, request.http.peer)) {
        const scanning::PageJob::Progress progress = listed.job->progress();
        if (progress.feederShownEmpty && feeder == FeederState::Loaded) {
            feeder = FeederState::Empty;
        }
        infos.push_back(jobInfoOf(*listed.job, progress, request.base, now, listed.asker));
    }
    // The newest first.
    std::sort(infos.begin(), infos.end(),
              [](const JobInfo& a, const JobInfo& b) { return a.ageSeconds < b.ageSeconds; });
    return xmlAnswer(statusDocument(processing, feeder, infos));
}

// The log function may be empty, and then the text is dropped. Jobs write through this from the
// reaper's thread as well as during requests, and no lock is taken here.
void EsclService::writeLog(std::string_view text) {
    if (log_) {
        log_(text);
    }
}

}  // namespace norvane::server::escl
