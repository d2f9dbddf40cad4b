#pragma once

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

#include "common/address_allow_list.h"
#include "server/escl/device_catalog.h"
#include "server/escl/escl_job.h"
#include "server/http/http_limits.h"
#include "server/http/http_message.h"

namespace norvane::server::http {
class HttpFront;
}  // namespace norvane::server::http

namespace norvane::server::escl {

// The eSCL (AirScan) endpoint: HTTP on a port of its own, every device of the catalog under its
// base path:
//
//   GET    <base>/ScannerCapabilities          the device's capabilities (from the catalog)
//   GET    <base>/ScannerStatus                Idle or Processing, the feeder's state, the jobs
//   POST   <base>/ScanJobs                     201 with Location <base>/ScanJobs/<id>;
//                                              503 while another scanner user holds the claim
//   GET    <base>/ScanJobs/<id>/NextDocument   the next page, sent while it is scanned; the
//                                              same one again until it went whole; a Range of
//                                              it (206) leaves it there; 404 when there is none
//   GET    <base>/ScanJobs/<id>/ScanImageInfo  the page's size in pixels and bytes per row
//   DELETE <base>/ScanJobs/<id>                ends the job and drops its page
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
    // Binds the port on every IPv4 and IPv6 address (0 picks a free one) and starts serving;
    // throws ListenError.
    void start(std::uint16_t port);
    // Stops serving and ends every job.
    void stop();
    std::uint16_t port() const { return port_; }
    const DeviceCatalog& catalog() const { return catalog_; }

  private:
    struct Route;
    Route route(const std::string& path) const;
    http::HttpResponse handle(const http::HttpRequest& request);
    http::HttpResponse capabilities(const EsclDevice& device);
    http::HttpResponse status(const EsclDevice& device);
    http::HttpResponse createJob(const EsclDevice& device, const http::HttpRequest& request);
    http::HttpResponse nextDocument(const std::string& jobId, const EsclDevice& device,
                                    const std::string& range);
    http::HttpResponse scanImageInfo(const std::string& jobId, const EsclDevice& device);
    http::HttpResponse deleteJob(const std::string& jobId, const EsclDevice& device);
    std::shared_ptr<EsclJob> findJob(const std::string& jobId, const EsclDevice& device);
    void reapIdleJobs(std::stop_token stop);
    void writeLog(std::string_view text);

    ScannerAccess& scanner_;
    ScannerClaim& claim_;
    DeviceCatalog catalog_;
    LogWriter log_;
    const std::chrono::milliseconds jobTimeout_;
    const std::filesystem::path folder_;
    const http::HttpLimits httpLimits_;

    AddressAllowList allowed_;
    std::function<void(const std::string&)> onRefused_;

    std::mutex jobsMutex_;
    std::map<std::string, std::shared_ptr<EsclJob>> jobs_;
    // The client address of each job whose first page has not been asked for.
    std::map<std::string, std::string> waitingJobs_;

    std::unique_ptr<http::HttpFront> front_;
    std::jthread reaper_;
    std::uint16_t port_ = 0;
};

}  // namespace norvane::server::escl
