/*
 * Joins the HTTP front, the device catalog, the scanners' ports, the page jobs and the eSCL and
 * web services. Device lists go from the catalog through the eSCL filter to ScannerPorts, which
 * binds through the front while the site is started. A request is first checked for host name and
 * route, then goes to the web service, or to eSCL once its port and path have been resolved to a
 * device. What is set up before start is read there, and stop takes the parts down in an order
 * that their use of each other dictates.
 */
#include "server/site/site.h"

#include <unistd.h>

#include <algorithm>

#include "common/job_folder.h"
#include "common/tcp_listener.h"
#include "server/escl/escl_answers.h"
#include "server/http/http_front.h"
#include "server/site/client_urls.h"

namespace norvane::server::site {

namespace {

std::string hostName() {
    char name[256] = {};
    // One byte is held back and stays zero, because gethostname need not terminate a name it cuts
    // short.
    if (gethostname(name, sizeof name - 1) != 0) {
        return "localhost";
    }
    return name;
}

// Connections closed before freed memory is given back.
constexpr std::uint64_t kTrimWorth = 16;

http::HttpLimits withBodyCap(http::HttpLimits limits) {
    // The cap replaces whatever body limit the caller passed; the other limits stay as given.
    limits.maxBodyBytes = Site::kLargestBody;
    return limits;
}

// Keeps the devices whose flag `front` is set; as a pointer to member it lets one filter serve
// both onEscl and onWeb.
std::vector<scanning::ServedDevice> offered(std::vector<scanning::ServedDevice> devices,
                                            bool scanning::ServedDevice::*front) {
    std::erase_if(devices,
                  [front](const scanning::ServedDevice& device) { return !(device.*front); });
    return devices;
}

}  // namespace

// Members are built in the order the class declares them. So jobs_, which is not named here,
// already exists when escl_ takes it, and folder_ is set before web_ gets it.
Site::Site(ScannerAccess& scanner, ScannerClaim& claim,
           scanning::DeviceCatalog::DeviceLister devices, LogWriter log,
           std::chrono::milliseconds jobTimeout,
           scanning::DeviceCatalog::DevicesObserver devicesChanged, http::HttpLimits httpLimits,
           std::shared_ptr<const settings::ScannerBook> scannerSettings)
    : host_(hostName()),
      log_(std::move(log)),
      jobTimeout_(jobTimeout),
      folder_(jobFolder()),
      httpLimits_(withBodyCap(httpLimits)),
      ports_([this](std::string_view text) { writeLog(text); }, std::move(devicesChanged)),
      catalog_(
          scanner, claim, std::move(devices), host_, scanning::DeviceCatalog::kDefaultWatchPause,
          [this](const std::vector<scanning::ServedDevice>& devices) {
              ports_.devicesChanged(offered(devices, &scanning::ServedDevice::onEscl));
          },
          std::move(scannerSettings)),
      escl_(
          scanner, claim, jobs_, [this] { return jobFolderNow(); },
          [this](std::string_view text) { writeLog(text); }),
      web_(
          scanner, claim,
          [this] { return offered(catalog_.devices(), &scanning::ServedDevice::onWeb); },
          [this] { return catalog_.complete(); }, [this](std::string_view text) { writeLog(text); },
          folder_) {}

Site::~Site() {
    stop();
}

void Site::useDocumentStage(std::shared_ptr<DocumentStage> stage) {
    // Copied here and moved only on the next line, so that both services share the one stage.
    escl_.useDocumentStage(stage);
    web_.useDocumentStage(std::move(stage));
}

void Site::restrictPeers(AddressAllowList allowed,
                         std::function<void(const std::string&)> onRefused) {
    allowed_ = std::move(allowed);
    onRefused_ = std::move(onRefused);
}

void Site::knownAs(std::vector<std::string> names, OwnHosts::AnnouncedName announcedName) {
    extraHosts_ = std::move(names);
    announcedName_ = std::move(announcedName);
}

void Site::start(std::uint16_t port) {
    // Built here and not in the constructor, because knownAs may set the names in between, and
    // before the front, whose callbacks read it.
    hosts_ = std::make_unique<OwnHosts>(host_, extraHosts_, announcedName_);
    front_ = std::make_unique<http::HttpFront>(
        httpLimits_, [this](const http::HttpRequest& request) { return handle(request); });
    if (tls_) {
        front_->offerTls(tls_);
    }
    front_->checkHeadsFirst([this](const http::HttpRequest& head) { return refusal(head); });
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
        // Without a front a later stop has nothing to shut down. The new error names the port that
        // was asked for.
        front_.reset();
        throw ListenError("Cannot listen for eSCL clients on port " + std::to_string(port));
    }
    // Comes after the base port is bound, since the devices' ports count from it. The binder uses
    // front_, so stop has to withdraw it before front_ goes.
    ports_.serve(port_, [this](std::uint16_t own) { return front_->listen(own); });
    // The idle limit is never shorter than the job timeout: a timeout of 10 s gives 60 s, one of
    // 90 s gives 90 s.
    const scanning::PageJobs::IdleLimits limits{
        jobTimeout_, std::max<std::chrono::milliseconds>(jobTimeout_, kScanningIdleLimit)};
    // A document counts as much as the connections that make a trim worth it.
    freedMemory_ = std::make_unique<FreedMemory>(
        [this] { return front_->closedConnections() + kTrimWorth * web_.documentsBuilt(); },
        kTrimWorth);
    // Made last, as its chores use web_ and freedMemory_.
    reaper_ = std::make_unique<JobReaper>(
        jobs_, limits,
        std::vector<JobReaper::Chore>{
            [this] { web_.dropIdleSessions(); },
            [this] { freedMemory_->giveBackIfWorth(FreedMemory::Clock::now()); }});
}

void Site::stop() {
    // The binder goes first, as the catalog can still report a new device, which must not reach a
    // front that is being taken down; the mutex inside also waits out a bind under way. The reaper
    // ends before freedMemory_, which its chore uses, and front_ is destroyed last because
    // freedMemory_ counts its connections.
    ports_.stopServing();
    if (front_) {
        front_->stop();
    }
    reaper_.reset();
    freedMemory_.reset();
    jobs_.endAll("the server stopped");
    web_.stop();
    front_.reset();
}

std::vector<scanning::ServedDevice> Site::esclDevices() const {
    return offered(catalog_.devices(), &scanning::ServedDevice::onEscl);
}

std::vector<scanning::ServedDevice> Site::devices() const {
    return ports_.withPorts(esclDevices());
}

void Site::reapAt(std::chrono::steady_clock::time_point now) {
    if (reaper_) {
        reaper_->reapAt(now);
    }
}

std::optional<http::HttpResponse> Site::refusal(const http::HttpRequest& request) const {
    // hosts_ exists only from start on, so no request may be checked before that.
    if (!hosts_->accepts(request.header("Host"), request.localAddress)) {
        // Another name that leads here, such as one a web site made point at this server to
        // read it from a visitor's browser as if it were its own.
        return http::HttpResponse::text(421, "This server does not go by that name");
    }
    if (!routeOf(portKindOf(request), request.path)) {
        return http::HttpResponse::text(404, "Not found");
    }
    return std::nullopt;
}

PortKind Site::portKindOf(const http::HttpRequest& request) const {
    // Every port but the base port counts as a scanner's, even when its device has gone;
    // resolveDevice then finds no device for it.
    return request.localPort == port_ ? PortKind::Base : PortKind::Scanner;
}

http::HttpResponse Site::handle(const http::HttpRequest& request) {
    // The front asks refusal with the head alone; asking here as well gives a request handed
    // straight to this method the same answers.
    if (std::optional<http::HttpResponse> refused = refusal(request)) {
        return std::move(*refused);
    }
    const PortKind port = portKindOf(request);
    const std::optional<Handler> handler = routeOf(port, request.path);
    if (handler == Handler::Web) {
        return web_.handle(request);
    }
    if (handler == Handler::Escl) {
        if (const std::optional<escl::EsclRequest> resolved = resolveDevice(request, port)) {
            return escl_.handle(*resolved);
        }
        // No such device yet: it may be one of those not looked at.
        if (!catalog_.complete()) {
            return escl::comeBackLater("The scanners are not known yet");
        }
    }
    return http::HttpResponse::text(404, "Not found");
}

// Finds the device and cuts the path down to what follows its base, searching only the devices
// offered to eSCL. A hidden device is therefore as unknown here as one that has gone.
std::optional<escl::EsclRequest> Site::resolveDevice(const http::HttpRequest& request,
                                                     PortKind port) const {
    const std::string& path = request.path;
    std::optional<scanning::ServedDevice> device;
    std::string rest;
    if (port == PortKind::Scanner) {
        // A device's own port: "/eSCL" is that device, "/" its page.
        constexpr std::string_view kBase = "/eSCL/";
        const std::optional<std::string> uuid = ports_.deviceAt(request.localPort);
        // The route table lets every path in on a scanner's port, so one such as "/favicon.ico" is
        // turned away here.
        if (!uuid || (path != "/" && !path.starts_with(kBase))) {
            return std::nullopt;
        }
        for (scanning::ServedDevice& served : esclDevices()) {
            if (served.uuid == *uuid) {
                // "/eSCL/ScannerStatus" leaves "ScannerStatus"; "/" and "/eSCL/" both leave an
                // empty rest.
                rest = path == "/" ? std::string() : path.substr(kBase.size());
                device = std::move(served);
            }
        }
    } else {
        // The base port: the device whose base path is the longest the path starts with.
        for (scanning::ServedDevice& served : esclDevices()) {
            const std::string& base = served.basePath;
            // "/eSCL/2/ScannerStatus" fits the bases "/eSCL" and "/eSCL/2"; the longer one wins in
            // whatever order the devices come. The slash check keeps "/eSCL/20/x" from the device
            // at "/eSCL/2", and the size check keeps that index inside the path.
            if (path.size() > base.size() && path.compare(0, base.size(), base) == 0 &&
                path[base.size()] == '/' && (!device || base.size() > device->basePath.size())) {
                // Cut before the move below, since `base` refers into `served`.
                rest = path.substr(base.size() + 1);
                device = std::move(served);
            }
        }
    }
    if (!device) {
        return std::nullopt;
    }
    const bool onBase = port == PortKind::Base;
    const std::string origin = originOf(request, host_);
    std::string base = onBase ? device->basePath : std::string("/eSCL");
    // Has to be worked out before the return statement moves the device away.
    std::string scanPage = scanPageUrlOf(request, device->uuid, onBase, port_, host_);
    return escl::EsclRequest{request,
                             std::move(*device),
                             std::move(rest),
                             std::move(base),
                             origin,
                             plainHost(request.header("Host")) ? origin : std::string(),
                             std::move(scanPage)};
}

std::filesystem::path Site::jobFolderNow() {
    std::filesystem::path folder = jobFolder();
    // Comparing and replacing under one lock lets only the first of several callers that find the
    // same new folder report it.
    std::lock_guard lock(folderMutex_);
    if (folder != folder_) {
        const std::string text = "The folder of the job files " + folder_.string() +
                                 " was gone; the jobs go on in " + folder.string();
        if (notice_) {
            notice_(text);
        } else {
            writeLog(text);
        }
        folder_ = std::move(folder);
    }
    return folder_;
}

void Site::writeLog(std::string_view text) {
    if (log_) {
        log_(text);
    }
}

}  // namespace norvane::server::site
