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
#include "server/escl/status_page.h"
#include "server/http/http_front.h"

namespace norvane::server::escl {

namespace {

// How long ScannerStatus reports an emptied feeder after a batch: long enough for the client's
// look at the status that follows the last page, short enough that the next batch is not refused.
constexpr std::chrono::seconds kFeederEmptyShown{30};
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

std::int32_t pixelTypeOf(ColorMode mode) {
    return mode == ColorMode::BlackAndWhite1 ? kPixelBlackWhite
           : mode == ColorMode::Grayscale8   ? kPixelGray
                                             : kPixelRgb;
}

// Why a device cannot take the settings; empty when it can. A region reaching past the surface
// is cut to it.
std::string conflictOf(const SourceDescription& device, ScanSettings& settings) {
    if (settings.source == InputSource::Feeder ? !device.feeder : !device.flatbed) {
        return "no such input source";
    }
    if (settings.duplex && settings.source == InputSource::Feeder && !device.duplex) {
        return "no duplex feeder";
    }
    const auto& types = device.pixelTypes;
    if (std::find(types.begin(), types.end(), pixelTypeOf(settings.colorMode)) == types.end()) {
        return "colour mode not offered";
    }
    if (!extensionOf(settings.documentFormat)) {
        return "document format not offered";
    }
    const auto& dpis = device.resolutions;
    if (settings.xResolution != settings.yResolution ||
        std::find(dpis.begin(), dpis.end(), settings.xResolution) == dpis.end()) {
        return "resolution not offered";
    }
    if (settings.region) {
        const auto width = static_cast<std::int32_t>(device.width * 300);
        const auto height = static_cast<std::int32_t>(device.height * 300);
        ScanRegion& region = *settings.region;
        if (region.x >= width || region.y >= height) {
            return "region outside the scan surface";
        }
        region.width = std::min(region.width, width - region.x);
        region.height = std::min(region.height, height - region.y);
    }
    return {};
}

std::string describe(const ScanSettings& settings) {
    std::string text = std::string(inputSourceName(settings.source)) +
                       (settings.duplex ? " duplex, " : ", ") +
                       std::string(colorModeName(settings.colorMode)) + ", " +
                       std::to_string(settings.xResolution) + " dpi, " + settings.documentFormat;
    if (settings.region) {
        const ScanRegion& r = *settings.region;
        text += ", region " + std::to_string(r.x) + "," + std::to_string(r.y) + " " +
                std::to_string(r.width) + "x" + std::to_string(r.height) + " (1/300 in)";
    } else {
        text += ", whole surface";
    }
    return text;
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
      httpLimits_(withBodyCap(httpLimits)) {}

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
        return status(*target.device);
    }
    if (request.method == "POST" && rest == "ScanJobs") {
        return createJob(*target.device, request);
    }
    if (rest.starts_with(kJobs) && rest.size() > kJobs.size()) {
        std::string id = rest.substr(kJobs.size());
        const bool next = id.ends_with(kNext);
        if (next) {
            id.resize(id.size() - kNext.size());
        }
        if (request.method == "GET" && next) {
            return nextDocument(id, *target.device);
        }
        if (request.method == "DELETE" && !next) {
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

std::string EsclService::baseUrlOf(const EsclDevice& device,
                                   const http::HttpRequest& request) const {
    return originOf(request) + (request.localPort == port_ ? device.basePath : "/eSCL");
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
    response.body = statusPage(device, inUse, base, base + "/ScannerIcon?size=256");
    return response;
}

http::HttpResponse EsclService::status(const EsclDevice& device) {
    const auto holder = claim_.holder();
    const bool processing =
        holder == ScannerUser::NorvaneConnection || holder == ScannerUser::EsclJob;
    FeederState feeder = FeederState::None;
    if (device.description.feeder) {
        feeder = FeederState::Loaded;
        std::lock_guard lock(jobsMutex_);
        const auto found = feederEmptiedAt_.find(device.name);
        if (found != feederEmptiedAt_.end() &&
            std::chrono::steady_clock::now() - found->second < kFeederEmptyShown) {
            feeder = FeederState::Empty;
        }
    }
    return xml(statusDocument(processing, feeder));
}

http::HttpResponse EsclService::createJob(const EsclDevice& device,
                                          const http::HttpRequest& request) {
    std::string error;
    auto settings = parseScanSettings(request.body, error);
    if (!settings) {
        return http::HttpResponse::text(400, error);
    }
    const std::string conflict = conflictOf(device.description, *settings);
    if (!conflict.empty()) {
        return http::HttpResponse::text(409, conflict);
    }
    if (!claim_.take(ScannerUser::EsclJob)) {
        return notNow("The scanner is in use");
    }
    const std::string id = newJobId();
    writeLog("eSCL job " + id + " from " + request.peer + " on " + device.name + ": " +
             describe(*settings));
    {
        std::lock_guard lock(jobsMutex_);
        feederEmptiedAt_.erase(device.name);
    }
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
    const std::string base = request.localPort == port_ ? device.basePath : "/eSCL";
    const std::string path = base + "/ScanJobs/" + id;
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

http::HttpResponse EsclService::nextDocument(const std::string& jobId, const EsclDevice& device) {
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
    if (job->feederEmptied()) {
        std::lock_guard lock(jobsMutex_);
        feederEmptiedAt_[device.name] = std::chrono::steady_clock::now();
    }
    if (page.outcome == EsclJob::Outcome::NoMorePages) {
        return http::HttpResponse::text(404, "No further page");
    }
    if (page.outcome == EsclJob::Outcome::Failed) {
        return http::HttpResponse::text(500, "The page could not be scanned");
    }
    const std::string extension = page.file.extension().string();
    http::HttpResponse response;
    response.contentType = contentTypeOf(extension == ".png"   ? "image/png"
                                         : extension == ".pdf" ? "application/pdf"
                                                               : "image/jpeg");
    response.file = page.file;
    // Sent or not, the page file goes with the response.
    response.afterSent = [path = page.file] {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    };
    return response;
}

http::HttpResponse EsclService::deleteJob(const std::string& jobId, const EsclDevice& device) {
    const std::shared_ptr<EsclJob> job = findJob(jobId, device);
    if (!job) {
        return http::HttpResponse::text(404, "No such job");
    }
    job->end("the client ended it");
    return http::HttpResponse::text(200, "");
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
