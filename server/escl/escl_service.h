#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/address_allow_list.h"
#include "server/escl/device_catalog.h"
#include "server/escl/escl_job.h"
#include "server/escl/scanner_slots.h"
#include "server/http/http_limits.h"
#include "server/http/http_message.h"
#include "server/web/web_service.h"

namespace boost::asio::ssl {
class context;
}  // namespace boost::asio::ssl

namespace norvane::server::http {
class HttpFront;
}  // namespace norvane::server::http

namespace norvane::server::escl {

// The eSCL (AirScan) endpoint. Every device of the catalog is served on the base port under its
// base path ("/eSCL", "/eSCL/2", ...), and on a port of its own (the base port plus the device's
// number from ScannerSlots, so stable across restarts) under "/eSCL", for the clients that ask
// for "/eSCL" whatever the announcement says and for those that tell scanners apart by address
// and port. Each port takes HTTPS as well as HTTP where TLS is offered. Below a base:
//
//   GET    <base>/ScannerCapabilities          the device's capabilities (from the catalog)
//   GET    <base>/ScannerStatus                Idle or Processing, the feeder's state, the jobs
//   POST   <base>/ScanJobs                     201 with Location <base>/ScanJobs/<id>;
//                                              503 while another scanner user holds the claim
//   GET    <base>/ScanJobs/<id>/NextDocument   the next page, sent while it is scanned; the
//                                              same one again until it went whole; a Range of
//                                              it (206) leaves it there; 404 when there is none
//   GET    <base>/ScanJobs/<id>/ScanImageInfo  the page's size in pixels and bytes per row
//   DELETE <base>/ScanJobs/<id>                ends the job and drops its page (the answer
//                                              to one whose job had ended waits a moment)
//   GET    <base>/ScannerIcon[?size=N]         the device's icon, PNG, 512 (or 256, 128) px
//   GET    <base>/ and / on a device's port    a small page about the device (its admin URL)
//   /, /web/..., /api/... on the base port     the web page to scan from a browser (WebService)
//
// HEAD answers as GET without the body. Anything else is 404 and a body over 64 KB is 413; neither
// reaches the scanner. While the device list is not complete (just after the start, or while
// someone else holds the scanner and a device could not be looked at yet), requests below /eSCL/
// that match no device get 503 with Retry-After, so that clients ask again instead of taking the
// scanner for gone. Peers outside the allow list are closed at accept.
//
// A job holds the scanner until it ends: at DELETE, after its last page, when its client has gone
// before asking for a page (no connection from its address open for a moment: clients may use a
// connection per request), or when no request came for it within the job timeout (until its
// first page) or the idle limit (afterwards).
class EsclService {
  public:
    using LogWriter = std::function<void(std::string_view)>;
    static constexpr std::chrono::seconds kDefaultJobTimeout{10};
    static constexpr std::chrono::seconds kScanningIdleLimit{60};
    // How long a client with no connection open may take to come back for its first page.
    static constexpr std::chrono::milliseconds kClientGoneGrace{1500};
    static constexpr std::size_t kLargestBody = 64 * 1024;
    // How long a request for part of a page waits for the page to be whole.
    static constexpr std::chrono::minutes kLongestPageWait{10};
    // How long the answer to a DELETE of a job that had already ended waits. SANE's airscan
    // backend (0.99.27, Debian 12's) deletes every platen job once it has its page; when the
    // program closes the device meanwhile, the backend's close waits on a cancel that its event
    // loop takes up only once no reply of ours is ready to read. Answered at once, that delete's
    // reply is read first, the job counts as done, the late cancel puts it back into a waiting
    // state nothing leaves, and the program hangs in its close. Held back, the cancel is taken
    // up while the reply is due. A DELETE that stops a job under way is answered at once.
    static constexpr std::chrono::milliseconds kEndedJobDeleteHoldBack{20};

    EsclService(ScannerAccess& scanner, ScannerClaim& claim, DeviceCatalog::DeviceLister devices,
                LogWriter log, std::chrono::milliseconds jobTimeout = kDefaultJobTimeout,
                DeviceCatalog::DevicesObserver devicesChanged = {},
                http::HttpLimits httpLimits = {});
    ~EsclService();
    EsclService(const EsclService&) = delete;
    EsclService& operator=(const EsclService&) = delete;

    // Peers outside `allowed` (when it is not empty) are closed at accept, as are peers beyond
    // the connection caps; the observer is told each refused address at most once a minute. Set
    // before start.
    void restrictPeers(AddressAllowList allowed, std::function<void(const std::string&)> onRefused);
    // Binds the base port and the devices' ports on these addresses only (IPv4 or IPv6
    // literals) instead of on every address. Set before start.
    void listenOn(std::vector<std::string> addresses) { listenAddresses_ = std::move(addresses); }
    // Keeps the devices' numbers, and so their ports, in `file` across restarts. Set before start.
    void keepPortsIn(const std::filesystem::path& file) { slots_ = ScannerSlots(file); }
    // Takes HTTPS on every port as well, with this context's certificate. Set before start.
    void offerTls(std::shared_ptr<boost::asio::ssl::context> context) { tls_ = std::move(context); }
    bool offersTls() const { return tls_ != nullptr; }
    // Binds the base port on every IPv4 and IPv6 address, or on those of listenOn (0 picks a free
    // one; the devices' ports are then free ones too) and starts serving; throws ListenError. A
    // device's own port is bound when the device comes; one that cannot be bound is logged, and the
    // device is served on the base port only.
    void start(std::uint16_t port);
    // Stops serving and ends every job.
    void stop();
    std::uint16_t port() const { return port_; }
    const DeviceCatalog& catalog() const { return catalog_; }
    // The catalog's devices with the ports they are served on.
    std::vector<EsclDevice> devices() const;

  private:
    struct Route;
    Route route(const http::HttpRequest& request) const;
    // Binds the own ports of devices that have none yet, fills in their ports and tells the
    // observer. With portsMutex_ held.
    void serveDevices(std::vector<EsclDevice> devices);
    std::uint16_t ownPortOf(const EsclDevice& device) const;
    http::HttpResponse icon(const http::HttpRequest& request);
    http::HttpResponse page(const EsclDevice& device, const http::HttpRequest& request);
    std::string originOf(const http::HttpRequest& request) const;
    std::string baseUrlOf(const EsclDevice& device, const http::HttpRequest& request) const;
    // The scan page with the device chosen, on the base port.
    std::string scanPageUrlOf(const EsclDevice& device, const http::HttpRequest& request) const;
    std::string clientBase(const EsclDevice& device, const http::HttpRequest& request) const;
    http::HttpResponse handle(const http::HttpRequest& request);
    http::HttpResponse capabilities(const EsclDevice& device, const http::HttpRequest& request);
    // `base`: the device's base path as the client reached it (its own port's is "/eSCL").
    http::HttpResponse status(const EsclDevice& device, const std::string& base);
    http::HttpResponse createJob(const EsclDevice& device, const http::HttpRequest& request);
    http::HttpResponse nextDocument(const std::string& jobId, const EsclDevice& device,
                                    const std::string& range);
    http::HttpResponse scanImageInfo(const std::string& jobId, const EsclDevice& device,
                                     const std::string& base);
    http::HttpResponse deleteJob(const std::string& jobId, const EsclDevice& device);
    std::shared_ptr<EsclJob> findJob(const std::string& jobId, const EsclDevice& device);
    void reapIdleJobs(std::stop_token stop);
    void writeLog(std::string_view text);

    ScannerAccess& scanner_;
    ScannerClaim& claim_;
    const std::string host_;
    std::shared_ptr<boost::asio::ssl::context> tls_;
    // The devices' own ports. Before the catalog, whose thread reports devices from its start.
    mutable std::mutex portsMutex_;
    ScannerSlots slots_;
    std::map<std::string, std::uint16_t> ownPorts_;  // by UUID
    std::vector<EsclDevice> reported_;
    bool serving_ = false;
    const DeviceCatalog::DevicesObserver devicesChanged_;
    DeviceCatalog catalog_;
    LogWriter log_;
    const std::chrono::milliseconds jobTimeout_;
    const std::filesystem::path folder_;
    const http::HttpLimits httpLimits_;

    AddressAllowList allowed_;
    std::function<void(const std::string&)> onRefused_;
    std::vector<std::string> listenAddresses_;

    std::mutex jobsMutex_;
    std::map<std::string, std::shared_ptr<EsclJob>> jobs_;
    // The client address of each job whose first page has not been asked for.
    std::map<std::string, std::string> waitingJobs_;

    web::WebService web_;
    std::unique_ptr<http::HttpFront> front_;
    std::jthread reaper_;
    // Requests can come in on the HTTP front's threads before `listen` has returned the port.
    std::atomic<std::uint16_t> port_{0};
};

}  // namespace norvane::server::escl
