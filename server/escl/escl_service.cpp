#include "server/escl/escl_service.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <random>
#include <set>

#include "common/job_folder.h"
#include "common/tcp_listener.h"
#include "server/escl/escl_documents.h"
#include "server/escl/scanner_icon.h"
#include "server/escl/settings_fit.h"
#include "server/escl/status_page.h"
#include "server/http/http_front.h"

namespace norvane::server::escl {

namespace {

constexpr const char* kXml = "text/xml";
// How soon a client is asked to come back while the device list is not complete or the scanner
// is in use.
constexpr const char* kRetryAfter = "5";

std::string hostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) {
        return "localhost";
    }
    return name;
}

std::string newJobId() {
    std::random_device random;
    std::string id;
    for (int i = 0; i < 4; ++i) {
        char part[9];
        std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(random()));
        id += part;
    }
    return id;
}

// A Host header fit to be sent back in Location: a name or address with an optional port.
bool plainHost(const std::string& host) {
    return !host.empty() && host.size() < 256 && std::all_of(host.begin(), host.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' ||
               c == '[' || c == ']';
    });
}

const char* contentTypeOf(const std::string& documentFormat) {
    for (const char* format : kDocumentFormats) {
        if (documentFormat == format) {
            return format;
        }
    }
    return "application/octet-stream";
}

http::HttpResponse xml(std::string document) {
    http::HttpResponse response;
    response.contentType = kXml;
    response.body = std::move(document);
    return response;
}

http::HttpResponse notNow(std::string text) {
    http::HttpResponse response = http::HttpResponse::text(503, std::move(text));
    response.headers.emplace_back("Retry-After", kRetryAfter);
    return response;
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
    const std::string digits = target.substr(at + 5, 4);
    return std::atoi(digits.c_str());
}

// The bytes a Range header asks for of a body of `size` bytes: first and last, both included.
// Nothing when it asks for none that exist; one range only (a client resuming a cut page asks for
// one).
struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
};
std::optional<ByteRange> rangeOf(const std::string& header, std::uint64_t size) {
    constexpr std::string_view kUnit = "bytes=";
    if (!header.starts_with(kUnit) || size == 0) {
        return std::nullopt;
    }
    const std::string spec = header.substr(kUnit.size());
    const auto dash = spec.find('-');
    if (dash == std::string::npos || spec.find(',') != std::string::npos) {
        return std::nullopt;
    }
    const auto number = [](const std::string& text) -> std::optional<std::uint64_t> {
        if (text.empty() || text.size() > 18 ||
            !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return std::nullopt;
        }
        return std::stoull(text);
    };
    const auto first = number(spec.substr(0, dash));
    const auto last = number(spec.substr(dash + 1));
    if (!first) {
        // The last `last` bytes.
        if (!last || *last == 0) {
            return std::nullopt;
        }
        return ByteRange{size - std::min(*last, size), size - 1};
    }
    if (*first >= size || (last && *last < *first)) {
        return std::nullopt;
    }
    return ByteRange{*first, last ? std::min(*last, size - 1) : size - 1};
}

// ScannerStatus's names of a job's state and of why it is in it.
const char* stateName(EsclJob::State state) {
    switch (state) {
        case EsclJob::State::Pending:
            return "Pending";
        case EsclJob::State::Processing:
            return "Processing";
        case EsclJob::State::Completed:
            return "Completed";
        case EsclJob::State::Canceled:
            return "Canceled";
        case EsclJob::State::Aborted:
            break;
    }
    return "Aborted";
}

const char* reasonOf(EsclJob::State state) {
    switch (state) {
        case EsclJob::State::Pending:
            return "JobInitializing";
        case EsclJob::State::Processing:
            return "JobScanning";
        case EsclJob::State::Completed:
            return "JobCompletedSuccessfully";
        case EsclJob::State::Canceled:
            return "JobCanceledByUser";
        case EsclJob::State::Aborted:
            break;
    }
    return "AbortedBySystem";
}

// The job's number in the form of a UUID, as clients show it.
std::string uuidOf(const std::string& id) {
    if (id.size() != 32) {
        return id;
    }
    return id.substr(0, 8) + "-" + id.substr(8, 4) + "-" + id.substr(12, 4) + "-" +
           id.substr(16, 4) + "-" + id.substr(20);
}

http::HttpLimits withBodyCap(http::HttpLimits limits) {
    limits.maxBodyBytes = EsclService::kLargestBody;
    return limits;
}

}  // namespace

struct EsclService::Route {
    std::optional<EsclDevice> device;
    // The path below the device's base: "ScannerStatus", "ScanJobs", "ScanJobs/<id>", ...
    std::string rest;
};

EsclService::EsclService(ScannerAccess& scanner, ScannerClaim& claim,
                         DeviceCatalog::DeviceLister devices, LogWriter log,
                         std::chrono::milliseconds jobTimeout,
                         DeviceCatalog::DevicesObserver devicesChanged, http::HttpLimits httpLimits)
    : scanner_(scanner),
      claim_(claim),
      host_(hostName()),
      devicesChanged_(std::move(devicesChanged)),
      catalog_(scanner, claim, std::move(devices), host_, DeviceCatalog::kDefaultWatchPause,
               [this](const std::vector<EsclDevice>& offered) {
                   std::lock_guard lock(portsMutex_);
                   serveDevices(offered);
               }),
      log_(std::move(log)),
      jobTimeout_(jobTimeout),
      folder_(jobFolder()),
      httpLimits_(withBodyCap(httpLimits)),
      web_(
          scanner, claim, [this] { return catalog_.devices(); },
          [this](std::string_view text) { writeLog(text); }, folder_) {}

EsclService::~EsclService() {
    stop();
}

void EsclService::restrictPeers(AddressAllowList allowed,
                                std::function<void(const std::string&)> onRefused) {
    allowed_ = std::move(allowed);
    onRefused_ = std::move(onRefused);
}

void EsclService::start(std::uint16_t port) {
    front_ = std::make_unique<http::HttpFront>(
        httpLimits_, [this](const http::HttpRequest& request) { return handle(request); });
    if (tls_) {
        front_->offerTls(tls_);
    }
    front_->listenOn(listenAddresses_);
    front_->restrictPeers(allowed_,
                          [this](const std::string& address, http::PeerAdmission::Verdict why) {
                              if (why == http::PeerAdmission::Verdict::NotAllowed && onRefused_) {
                                  onRefused_(address);
                              }
                          });
    try {
        port_ = front_->listen(port);
    } catch (const ListenError&) {
        front_.reset();
        throw ListenError("Cannot listen for eSCL clients on port " + std::to_string(port));
    }
    {
        std::lock_guard lock(portsMutex_);
        serving_ = true;
        serveDevices(reported_);
    }
    reaper_ = std::jthread([this](std::stop_token stop) { reapIdleJobs(stop); });
}

void EsclService::stop() {
    {
        std::lock_guard lock(portsMutex_);
        serving_ = false;
    }
    if (front_) {
        front_->stop();
    }
    if (reaper_.joinable()) {
        reaper_.request_stop();
        reaper_.join();
    }
    std::map<std::string, std::shared_ptr<EsclJob>> jobs;
    {
        std::lock_guard lock(jobsMutex_);
        jobs.swap(jobs_);
        waitingJobs_.clear();
    }
    for (auto& [id, job] : jobs) {
        job->end("the server stopped");
    }
    web_.stop();
    front_.reset();
}

std::vector<EsclDevice> EsclService::devices() const {
    std::vector<EsclDevice> devices = catalog_.devices();
    std::lock_guard lock(portsMutex_);
    for (EsclDevice& device : devices) {
        device.port = ownPortOf(device);
    }
    return devices;
}

std::uint16_t EsclService::ownPortOf(const EsclDevice& device) const {
    const auto found = ownPorts_.find(device.uuid);
    return found == ownPorts_.end() ? 0 : found->second;
}

void EsclService::serveDevices(std::vector<EsclDevice> devices) {
    reported_ = devices;
    std::set<std::string> served;
    for (const EsclDevice& device : devices) {
        served.insert(device.uuid);
    }
    for (EsclDevice& device : devices) {
        if (serving_ && !ownPorts_.contains(device.uuid)) {
            const int slot = slots_.slotOf(device.uuid, device.title, served);
            const int wanted = port_ == 0 ? 0 : port_ + slot;
            try {
                if (wanted > 65535) {
                    throw ListenError("beyond the last port");
                }
                // Kept open when the device goes, so that it finds its port again when it comes
                // back; meanwhile the port answers 404.
                ownPorts_[device.uuid] = front_->listen(static_cast<std::uint16_t>(wanted));
            } catch (const ListenError&) {
                ownPorts_[device.uuid] = 0;
                writeLog("Cannot serve the eSCL scanner " + device.title + " on port " +
                         std::to_string(wanted) + "; it is served on port " +
                         std::to_string(port_) + " at " + device.basePath + " only");
            }
        }
        device.port = ownPortOf(device);
    }
    if (devicesChanged_) {
        devicesChanged_(devices);
    }
}

EsclService::Route EsclService::route(const http::HttpRequest& request) const {
    const std::string& path = request.path;
    Route best;
    if (request.localPort != port_) {
        // A device's own port: "/eSCL" is that device, "/" its page.
        std::string uuid;
        {
            std::lock_guard lock(portsMutex_);
            for (const auto& [owner, port] : ownPorts_) {
                if (port == request.localPort) {
                    uuid = owner;
                }
            }
        }
        constexpr std::string_view kBase = "/eSCL/";
        if (path != "/" && !path.starts_with(kBase)) {
            return best;
        }
        for (EsclDevice& device : catalog_.devices()) {
            if (device.uuid == uuid) {
                best.rest = path == "/" ? std::string() : path.substr(kBase.size());
                best.device = std::move(device);
            }
        }
        return best;
    }
    for (EsclDevice& device : catalog_.devices()) {
        const std::string& base = device.basePath;
        if (path.size() > base.size() && path.compare(0, base.size(), base) == 0 &&
            path[base.size()] == '/' &&
            (!best.device || base.size() > best.device->basePath.size())) {
            best.rest = path.substr(base.size() + 1);
            best.device = std::move(device);
        }
    }
    return best;
}

http::HttpResponse EsclService::handle(const http::HttpRequest& request) {
    if (request.localPort == port_ && web::WebService::serves(request.path)) {
        return web_.handle(request);
    }
    const Route target = route(request);
    if (!target.device) {
        if ((request.path.starts_with("/eSCL/") || request.localPort != port_) &&
            !catalog_.complete()) {
            return notNow("The scanners are not known yet");
        }
        return http::HttpResponse::text(404, "Not found");
    }
    const std::string& rest = target.rest;
    constexpr std::string_view kJobs = "ScanJobs/";
    constexpr std::string_view kNext = "/NextDocument";
    constexpr std::string_view kImageInfo = "/ScanImageInfo";
    if (request.method == "GET" && rest == "ScannerCapabilities") {
        return capabilities(*target.device, request);
    }
    if (request.method == "GET" && rest == "ScannerIcon") {
        return icon(request);
    }
    if (request.method == "GET" && rest.empty()) {
        return page(*target.device, request);
    }
    if (request.method == "GET" && rest == "ScannerStatus") {
        return status(*target.device, clientBase(*target.device, request));
    }
    if (request.method == "POST" && rest == "ScanJobs") {
        return createJob(*target.device, request);
    }
    if (rest.starts_with(kJobs) && rest.size() > kJobs.size()) {
        std::string id = rest.substr(kJobs.size());
        const bool next = id.ends_with(kNext);
        const bool imageInfo = id.ends_with(kImageInfo);
        if (next) {
            id.resize(id.size() - kNext.size());
        } else if (imageInfo) {
            id.resize(id.size() - kImageInfo.size());
        }
        if (request.method == "GET" && next) {
            return nextDocument(id, *target.device, request.header("Range"));
        }
        if (request.method == "GET" && imageInfo) {
            return scanImageInfo(id, *target.device, clientBase(*target.device, request));
        }
        if (request.method == "DELETE" && !next && !imageInfo) {
            return deleteJob(id, *target.device);
        }
    }
    return http::HttpResponse::text(404, "Not found");
}

std::string EsclService::originOf(const http::HttpRequest& request) const {
    const std::string host = request.header("Host");
    return std::string(request.secure ? "https://" : "http://") +
           (plainHost(host) ? host : host_ + ".local:" + std::to_string(request.localPort));
}

std::string EsclService::scanPageUrlOf(const EsclDevice& device,
                                       const http::HttpRequest& request) const {
    const std::string page = "/?scanner=" + device.uuid;
    if (request.localPort == port_) {
        return page;
    }
    // A device's own port: the page is on the base port of the same host.
    std::string host = request.header("Host");
    if (!plainHost(host)) {
        host = host_ + ".local";
    }
    const std::size_t colon = host.rfind(':');
    if (colon != std::string::npos && host.find(']', colon) == std::string::npos) {
        host.resize(colon);
    }
    return std::string(request.secure ? "https://" : "http://") + host + ":" +
           std::to_string(port_) + page;
}

std::string EsclService::baseUrlOf(const EsclDevice& device,
                                   const http::HttpRequest& request) const {
    return originOf(request) + clientBase(device, request);
}

std::string EsclService::clientBase(const EsclDevice& device,
                                    const http::HttpRequest& request) const {
    return request.localPort == port_ ? device.basePath : std::string("/eSCL");
}

http::HttpResponse EsclService::capabilities(const EsclDevice& device,
                                             const http::HttpRequest& request) {
    const std::string base = baseUrlOf(device, request);
    return xml(capabilitiesDocument(device, {base + "/", base + "/ScannerIcon"}));
}

http::HttpResponse EsclService::icon(const http::HttpRequest& request) {
    const int asked = askedIconSide(request.target);
    const std::optional<std::string> png = scannerIconPng(asked == 0 ? kIconSides[0] : asked);
    if (!png) {
        return http::HttpResponse::text(404, "No icon of that size");
    }
    http::HttpResponse response;
    response.contentType = "image/png";
    response.body = *png;
    return response;
}

http::HttpResponse EsclService::page(const EsclDevice& device, const http::HttpRequest& request) {
    const auto holder = claim_.holder();
    const bool inUse = holder == ScannerUser::NorvaneConnection || holder == ScannerUser::EsclJob;
    const std::string base = baseUrlOf(device, request);
    http::HttpResponse response;
    response.contentType = "text/html; charset=utf-8";
    response.body = statusPage(device, inUse, base, base + "/ScannerIcon?size=256",
                               scanPageUrlOf(device, request));
    return response;
}

http::HttpResponse EsclService::status(const EsclDevice& device, const std::string& base) {
    const auto holder = claim_.holder();
    const bool processing =
        holder == ScannerUser::NorvaneConnection || holder == ScannerUser::EsclJob;
    std::vector<std::shared_ptr<EsclJob>> jobs;
    {
        std::lock_guard lock(jobsMutex_);
        for (const auto& [id, job] : jobs_) {
            if (job->basePath() == device.basePath) {
                jobs.push_back(job);
            }
        }
    }
    // Without a sensor to ask, the feeder is taken as loaded unless a job of this device has
    // just found it empty: a new job finds out what the device holds.
    FeederState feeder = device.description.feeder ? FeederState::Loaded : FeederState::None;
    std::vector<JobInfo> infos;
    const auto now = std::chrono::steady_clock::now();
    for (const auto& job : jobs) {
        const EsclJob::Progress progress = job->progress();
        if (progress.feederShownEmpty && feeder == FeederState::Loaded) {
            feeder = FeederState::Empty;
        }
        JobInfo info;
        info.uri = base + "/ScanJobs/" + job->id();
        info.uuid = uuidOf(job->id());
        info.ageSeconds =
            std::chrono::duration_cast<std::chrono::seconds>(now - progress.created).count();
        info.imagesCompleted = progress.imagesCompleted;
        info.imagesToTransfer = progress.imagesToTransfer;
        info.state = stateName(progress.state);
        info.reason = reasonOf(progress.state);
        infos.push_back(std::move(info));
    }
    // The newest first.
    std::sort(infos.begin(), infos.end(),
              [](const JobInfo& a, const JobInfo& b) { return a.ageSeconds < b.ageSeconds; });
    return xml(statusDocument(processing, feeder, infos));
}

http::HttpResponse EsclService::createJob(const EsclDevice& device,
                                          const http::HttpRequest& request) {
    std::string error;
    auto settings = parseScanSettings(request.body, error);
    if (!settings) {
        return http::HttpResponse::text(400, error);
    }
    const std::string conflict = settingsConflict(device.description, *settings);
    if (!conflict.empty()) {
        return http::HttpResponse::text(409, conflict);
    }
    if (!claim_.take(ScannerUser::EsclJob)) {
        return notNow("The scanner is in use");
    }
    const std::string id = newJobId();
    writeLog("eSCL job " + id + " from " + request.peer + " on " + device.name + ": " +
             describeSettings(*settings));
    auto job = std::make_shared<EsclJob>(id, device, *settings, scanner_, claim_, folder_,
                                         [this](std::string_view text) { writeLog(text); });
    if (!job->started()) {
        return http::HttpResponse::text(500, "The scanner could not be opened");
    }
    {
        std::lock_guard lock(jobsMutex_);
        jobs_[id] = job;
        waitingJobs_[id] = request.peer;
    }
    // Under the address the client used, HTTPS for HTTPS: never sent over to plain HTTP.
    const std::string path = clientBase(device, request) + "/ScanJobs/" + id;
    const std::string host = request.header("Host");
    http::HttpResponse response;
    response.status = 201;
    response.headers.emplace_back(
        "Location", plainHost(host)
                        ? std::string(request.secure ? "https://" : "http://") + host + path
                        : path);
    return response;
}

std::shared_ptr<EsclJob> EsclService::findJob(const std::string& jobId, const EsclDevice& device) {
    std::lock_guard lock(jobsMutex_);
    const auto found = jobs_.find(jobId);
    if (found == jobs_.end() || found->second->basePath() != device.basePath) {
        return nullptr;
    }
    return found->second;
}

http::HttpResponse EsclService::nextDocument(const std::string& jobId, const EsclDevice& device,
                                             const std::string& range) {
    const std::shared_ptr<EsclJob> job = findJob(jobId, device);
    if (!job) {
        return http::HttpResponse::text(404, "No such job");
    }
    {
        // Asked for a page: the client is there.
        std::lock_guard lock(jobsMutex_);
        waitingJobs_.erase(jobId);
    }
    const EsclJob::NextPage page = job->nextDocument();
    if (page.outcome == EsclJob::Outcome::NoMorePages) {
        return http::HttpResponse::text(404, "No further page");
    }
    if (page.outcome == EsclJob::Outcome::Failed) {
        return http::HttpResponse::text(500, "The page could not be scanned");
    }
    const std::string extension = page.file->path().extension().string();
    http::HttpResponse response;
    response.contentType = contentTypeOf(extension == ".png"   ? "image/png"
                                         : extension == ".pdf" ? "application/pdf"
                                                               : "image/jpeg");
    response.growingFile = page.file;
    response.headers.emplace_back("Accept-Ranges", "bytes");
    // The page is used up only once it went whole; a part of it, or a transfer cut short,
    // leaves it to be asked for again.
    bool partial = false;
    if (!range.empty()) {
        // A part is cut from the whole page: its size is known once it is scanned.
        if (page.file->awaitEnd(kLongestPageWait) != http::GrowingFile::State::Complete) {
            job->pageSent(page.number, false);
            return http::HttpResponse::text(500, "The page could not be scanned");
        }
        std::error_code error;
        const std::uint64_t size = std::filesystem::file_size(page.file->path(), error);
        const std::optional<ByteRange> part = error ? std::nullopt : rangeOf(range, size);
        if (!part) {
            job->pageSent(page.number, false);
            http::HttpResponse refused = http::HttpResponse::text(416, "Range not satisfiable");
            refused.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
            return refused;
        }
        response.status = 206;
        response.headers.emplace_back("Content-Range", "bytes " + std::to_string(part->first) +
                                                           "-" + std::to_string(part->last) + "/" +
                                                           std::to_string(size));
        response.growingOffset = part->first;
        response.growingLength = part->last - part->first + 1;
        partial = true;
    }
    response.afterSent = [weak = std::weak_ptr<EsclJob>(job), number = page.number,
                          partial](bool whole) {
        if (const auto sentFor = weak.lock()) {
            sentFor->pageSent(number, whole && !partial);
        }
    };
    return response;
}

http::HttpResponse EsclService::scanImageInfo(const std::string& jobId, const EsclDevice& device,
                                              const std::string& base) {
    const std::shared_ptr<EsclJob> job = findJob(jobId, device);
    if (!job) {
        return http::HttpResponse::text(404, "No such job");
    }
    return xml(scanImageInfoDocument(base + "/ScanJobs/" + job->id(), uuidOf(job->id()),
                                     job->pixelWidth(), job->pixelHeight(), job->bytesPerLine()));
}

http::HttpResponse EsclService::deleteJob(const std::string& jobId, const EsclDevice& device) {
    const std::shared_ptr<EsclJob> job = findJob(jobId, device);
    if (!job) {
        return http::HttpResponse::text(404, "No such job");
    }
    const bool endedBefore = job->ended();
    job->end("the client ended it", true);
    http::HttpResponse response = http::HttpResponse::text(200, "");
    if (endedBefore) {
        response.holdBack = kEndedJobDeleteHoldBack;
    }
    return response;
}

void EsclService::reapIdleJobs(std::stop_token stop) {
    const auto pause = std::clamp<std::chrono::milliseconds>(
        jobTimeout_ / 4, std::chrono::milliseconds(10), std::chrono::milliseconds(250));
    const auto scanningLimit = std::max<std::chrono::milliseconds>(jobTimeout_, kScanningIdleLimit);
    std::mutex sleeping;
    std::condition_variable_any wake;
    while (!stop.stop_requested()) {
        std::vector<std::shared_ptr<EsclJob>> jobs;
        std::vector<std::shared_ptr<EsclJob>> clientGone;
        {
            std::lock_guard lock(jobsMutex_);
            for (auto it = jobs_.begin(); it != jobs_.end();) {
                // An ended job is kept for a while, so a late request finds it (404).
                if (it->second->ended() &&
                    std::chrono::steady_clock::now() - it->second->lastRequest() >= scanningLimit) {
                    waitingJobs_.erase(it->first);
                    it = jobs_.erase(it);
                    continue;
                }
                const auto waiting = waitingJobs_.find(it->first);
                if (waiting != waitingJobs_.end() &&
                    front_->openConnectionsFrom(waiting->second) == 0) {
                    clientGone.push_back(it->second);
                }
                jobs.push_back(it->second);
                ++it;
            }
        }
        for (const auto& job : clientGone) {
            job->endIfIdle(kClientGoneGrace, scanningLimit,
                           "its client went before asking for a page");
        }
        for (const auto& job : jobs) {
            job->endIfIdle(jobTimeout_, scanningLimit);
        }
        web_.dropIdleSessions();
        std::unique_lock lock(sleeping);
        wake.wait_for(lock, stop, pause, [] { return false; });
    }
}

void EsclService::writeLog(std::string_view text) {
    if (log_) {
        log_(text);
    }
}

}  // namespace norvane::server::escl
