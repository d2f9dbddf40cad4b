#include "server/escl/escl_service.h"

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <random>

#include "common/job_folder.h"
#include "common/tcp_listener.h"
#include "server/escl/escl_documents.h"

namespace norvane::server::escl {

namespace {

constexpr int kHttpThreads = 8;
constexpr std::size_t kFileChunk = 256 * 1024;
// How long ScannerStatus reports an emptied feeder after a batch: long enough for the client's
// look at the status that follows the last page, short enough that the next batch is not refused.
constexpr std::chrono::seconds kFeederEmptyShown{30};
constexpr std::chrono::seconds kRefusalLogPause{60};
constexpr const char* kXml = "text/xml";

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

void setText(httplib::Response& response, int status, const std::string& text) {
    response.status = status;
    response.set_content(text, "text/plain");
}

}  // namespace

struct EsclService::Route {
    std::optional<EsclDevice> device;
    // The path below the device's base: "ScannerStatus", "ScanJobs", "ScanJobs/<id>", ...
    std::string rest;
};

EsclService::EsclService(ScannerAccess& scanner, ScannerClaim& claim,
                         DeviceCatalog::DeviceLister devices, LogWriter log,
                         std::chrono::milliseconds idleLimit,
                         DeviceCatalog::DevicesObserver devicesChanged)
    : scanner_(scanner),
      claim_(claim),
      catalog_(scanner, claim, std::move(devices), hostName(), DeviceCatalog::kDefaultWatchPause,
               std::move(devicesChanged)),
      log_(std::move(log)),
      idleLimit_(idleLimit),
      folder_(jobFolder()) {}

EsclService::~EsclService() {
    stop();
}

void EsclService::restrictPeers(AddressAllowList allowed,
                                std::function<void(const std::string&)> onRefused) {
    allowed_ = std::move(allowed);
    onRefused_ = std::move(onRefused);
}

void EsclService::start(std::uint16_t port) {
    http_ = std::make_unique<httplib::Server>();
    http_->new_task_queue = [] { return new httplib::ThreadPool(kHttpThreads); };
    http_->set_payload_max_length(kLargestBody);
    http_->set_socket_options([](int socket) {
        int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        // One socket for IPv4 and IPv6 alike, whatever the system's default.
        int no = 0;
        setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
    });
    http_->set_pre_routing_handler(
        [this](const httplib::Request& request, httplib::Response& response) {
            if (allowed(request.remote_addr)) {
                return httplib::Server::HandlerResponse::Unhandled;
            }
            setText(response, 403, "Not an allowed client");
            return httplib::Server::HandlerResponse::Handled;
        });
    const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        handle(request, response);
    };
    http_->Get(".*", handler);
    http_->Post(".*", handler);
    http_->Delete(".*", handler);
    http_->Put(".*", handler);

    // A system without IPv6 still serves IPv4 clients.
    int bound = -1;
    for (const char* address : {"::", "0.0.0.0"}) {
        if (port == 0) {
            bound = http_->bind_to_any_port(address);
        } else if (http_->bind_to_port(address, port)) {
            bound = port;
        }
        if (bound > 0) {
            break;
        }
    }
    if (bound <= 0) {
        http_.reset();
        throw ListenError("Cannot listen for eSCL clients on port " + std::to_string(port));
    }
    port_ = static_cast<std::uint16_t>(bound);
    // Bound already: clients that come before the loop runs wait in the socket's backlog.
    serving_ = std::thread([this] { http_->listen_after_bind(); });
    // A stop before the loop runs would not reach it.
    while (!http_->is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    reaper_ = std::jthread([this](std::stop_token stop) { reapIdleJobs(stop); });
}

void EsclService::stop() {
    if (http_) {
        http_->stop();
    }
    if (serving_.joinable()) {
        serving_.join();
    }
    if (reaper_.joinable()) {
        reaper_.request_stop();
        reaper_.join();
    }
    std::map<std::string, std::shared_ptr<EsclJob>> jobs;
    {
        std::lock_guard lock(jobsMutex_);
        jobs.swap(jobs_);
    }
    for (auto& [id, job] : jobs) {
        job->end("the server stopped");
    }
    http_.reset();
}

bool EsclService::allowed(const std::string& address) {
    if (allowed_.empty() || allowed_.allows(address)) {
        return true;
    }
    const auto now = std::chrono::steady_clock::now();
    bool tell = false;
    {
        std::lock_guard lock(refusedMutex_);
        const auto found = refusedAt_.find(address);
        if (found == refusedAt_.end() || now - found->second >= kRefusalLogPause) {
            refusedAt_[address] = now;
            tell = true;
        }
    }
    if (tell && onRefused_) {
        onRefused_(address);
    }
    return false;
}

EsclService::Route EsclService::route(const std::string& path) const {
    Route best;
    for (EsclDevice& device : catalog_.devices()) {
        const std::string& base = device.basePath;
        if (path.size() > base.size() + 1 && path.compare(0, base.size(), base) == 0 &&
            path[base.size()] == '/' &&
            (!best.device || base.size() > best.device->basePath.size())) {
            best.rest = path.substr(base.size() + 1);
            best.device = std::move(device);
        }
    }
    return best;
}

void EsclService::handle(const httplib::Request& request, httplib::Response& response) {
    const Route target = route(request.path);
    if (!target.device) {
        setText(response, 404, "Not found");
        return;
    }
    const std::string& rest = target.rest;
    constexpr std::string_view kJobs = "ScanJobs/";
    constexpr std::string_view kNext = "/NextDocument";
    if (request.method == "GET" && rest == "ScannerCapabilities") {
        capabilities(*target.device, response);
    } else if (request.method == "GET" && rest == "ScannerStatus") {
        status(*target.device, response);
    } else if (request.method == "POST" && rest == "ScanJobs") {
        createJob(*target.device, request, response);
    } else if (rest.starts_with(kJobs) && rest.size() > kJobs.size()) {
        std::string id = rest.substr(kJobs.size());
        const bool next = id.ends_with(kNext);
        if (next) {
            id.resize(id.size() - kNext.size());
        }
        if (request.method == "GET" && next) {
            nextDocument(id, *target.device, response);
        } else if (request.method == "DELETE" && !next) {
            deleteJob(id, *target.device, response);
        } else {
            setText(response, 404, "Not found");
        }
    } else {
        setText(response, 404, "Not found");
    }
}

void EsclService::capabilities(const EsclDevice& device, httplib::Response& response) {
    response.set_content(capabilitiesDocument(device), kXml);
}

void EsclService::status(const EsclDevice& device, httplib::Response& response) {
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
    response.set_content(statusDocument(processing, feeder), kXml);
}

void EsclService::createJob(const EsclDevice& device, const httplib::Request& request,
                            httplib::Response& response) {
    std::string error;
    auto settings = parseScanSettings(request.body, error);
    if (!settings) {
        setText(response, 400, error);
        return;
    }
    const std::string conflict = conflictOf(device.description, *settings);
    if (!conflict.empty()) {
        setText(response, 409, conflict);
        return;
    }
    if (!claim_.take(ScannerUser::EsclJob)) {
        // The client asks again after a pause.
        response.set_header("Retry-After", "5");
        setText(response, 503, "The scanner is in use");
        return;
    }
    const std::string id = newJobId();
    writeLog("eSCL job " + id + " from " + request.remote_addr + " on " + device.name + ": " +
             describe(*settings));
    {
        std::lock_guard lock(jobsMutex_);
        feederEmptiedAt_.erase(device.name);
    }
    auto job = std::make_shared<EsclJob>(id, device, *settings, scanner_, claim_, folder_,
                                         [this](std::string_view text) { writeLog(text); });
    if (!job->started()) {
        setText(response, 500, "The scanner could not be opened");
        return;
    }
    {
        std::lock_guard lock(jobsMutex_);
        jobs_[id] = job;
    }
    const std::string path = device.basePath + "/ScanJobs/" + id;
    const std::string host = request.get_header_value("Host");
    response.status = 201;
    response.set_header("Location", plainHost(host) ? "http://" + host + path : path);
}

std::shared_ptr<EsclJob> EsclService::findJob(const std::string& jobId, const EsclDevice& device) {
    std::lock_guard lock(jobsMutex_);
    const auto found = jobs_.find(jobId);
    if (found == jobs_.end() || found->second->basePath() != device.basePath) {
        return nullptr;
    }
    return found->second;
}

void EsclService::nextDocument(const std::string& jobId, const EsclDevice& device,
                               httplib::Response& response) {
    const std::shared_ptr<EsclJob> job = findJob(jobId, device);
    if (!job) {
        setText(response, 404, "No such job");
        return;
    }
    const EsclJob::NextPage page = job->nextDocument();
    if (job->feederEmptied()) {
        std::lock_guard lock(jobsMutex_);
        feederEmptiedAt_[device.name] = std::chrono::steady_clock::now();
    }
    if (page.outcome == EsclJob::Outcome::NoMorePages) {
        setText(response, 404, "No further page");
        return;
    }
    if (page.outcome == EsclJob::Outcome::Failed) {
        setText(response, 500, "The page could not be scanned");
        return;
    }
    std::error_code error;
    const auto size = std::filesystem::file_size(page.file, error);
    auto file = std::make_shared<std::ifstream>(page.file, std::ios::binary);
    if (error || !*file) {
        std::filesystem::remove(page.file, error);
        setText(response, 500, "The page could not be read");
        return;
    }
    std::string extension = page.file.extension().string();
    const std::string format = extension == ".png"   ? "image/png"
                               : extension == ".pdf" ? "application/pdf"
                                                     : "image/jpeg";
    response.set_content_provider(
        static_cast<std::size_t>(size), contentTypeOf(format),
        [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            std::string chunk(std::min(length, kFileChunk), '\0');
            file->seekg(static_cast<std::streamoff>(offset));
            file->read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            const auto got = static_cast<std::size_t>(file->gcount());
            return got > 0 && sink.write(chunk.data(), got);
        },
        [file, path = page.file](bool) {
            file->close();
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        });
}

void EsclService::deleteJob(const std::string& jobId, const EsclDevice& device,
                            httplib::Response& response) {
    const std::shared_ptr<EsclJob> job = findJob(jobId, device);
    if (!job) {
        setText(response, 404, "No such job");
        return;
    }
    job->end("the client ended it");
    response.status = 200;
}

void EsclService::reapIdleJobs(std::stop_token stop) {
    const auto pause = std::clamp<std::chrono::milliseconds>(
        idleLimit_ / 4, std::chrono::milliseconds(10), std::chrono::milliseconds(1000));
    std::mutex sleeping;
    std::condition_variable_any wake;
    while (!stop.stop_requested()) {
        std::vector<std::shared_ptr<EsclJob>> jobs;
        {
            std::lock_guard lock(jobsMutex_);
            for (auto it = jobs_.begin(); it != jobs_.end();) {
                // An ended job is kept for the idle limit, so a late request finds it (404).
                if (it->second->ended() &&
                    std::chrono::steady_clock::now() - it->second->lastRequest() >= idleLimit_) {
                    it = jobs_.erase(it);
                } else {
                    jobs.push_back(it->second);
                    ++it;
                }
            }
        }
        for (const auto& job : jobs) {
            job->endIfIdle(idleLimit_);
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
