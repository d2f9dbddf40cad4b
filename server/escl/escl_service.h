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

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace norvane::server::escl {

// The eSCL (AirScan) endpoint: HTTP on a port of its own, every device of the catalog under its
// base path:
//
//   GET    <base>/ScannerCapabilities          the device's capabilities (from the catalog)
//   GET    <base>/ScannerStatus                Idle or Processing, and the feeder's state
//   POST   <base>/ScanJobs                     201 with Location <base>/ScanJobs/<id>;
//                                              503 while another scanner user holds the claim
//   GET    <base>/ScanJobs/<id>/NextDocument   the next page; 404 when there is none
//   DELETE <base>/ScanJobs/<id>                ends the job
//
// Anything else is 404, a body over 64 KB is 413, and a peer outside the allow list gets 403;
// none of these reach the scanner. A job with no request for the idle limit is ended.
class EsclService {
  public:
    using LogWriter = std::function<void(std::string_view)>;
    static constexpr std::chrono::seconds kDefaultIdleLimit{60};
    static constexpr std::size_t kLargestBody = 64 * 1024;

    EsclService(ScannerAccess& scanner, ScannerClaim& claim, DeviceCatalog::DeviceLister devices,
                LogWriter log, std::chrono::milliseconds idleLimit = kDefaultIdleLimit,
                DeviceCatalog::DevicesObserver devicesChanged = {});
    ~EsclService();
    EsclService(const EsclService&) = delete;
    EsclService& operator=(const EsclService&) = delete;

    // Peers outside `allowed` (when it is not empty) get 403; the observer is told each refused
    // address at most once a minute. Set before start.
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
    void handle(const httplib::Request& request, httplib::Response& response);
    void capabilities(const EsclDevice& device, httplib::Response& response);
    void status(const EsclDevice& device, httplib::Response& response);
    void createJob(const EsclDevice& device, const httplib::Request& request,
                   httplib::Response& response);
    void nextDocument(const std::string& jobId, const EsclDevice& device,
                      httplib::Response& response);
    void deleteJob(const std::string& jobId, const EsclDevice& device, httplib::Response& response);
    std::shared_ptr<EsclJob> findJob(const std::string& jobId, const EsclDevice& device);
    bool allowed(const std::string& address);
    void reapIdleJobs(std::stop_token stop);
    void writeLog(std::string_view text);

    ScannerAccess& scanner_;
    ScannerClaim& claim_;
    DeviceCatalog catalog_;
    LogWriter log_;
    const std::chrono::milliseconds idleLimit_;
    const std::filesystem::path folder_;

    AddressAllowList allowed_;
    std::function<void(const std::string&)> onRefused_;
    std::mutex refusedMutex_;
    std::map<std::string, std::chrono::steady_clock::time_point> refusedAt_;

    std::mutex jobsMutex_;
    std::map<std::string, std::shared_ptr<EsclJob>> jobs_;
    // Devices whose last feeder batch ended with an empty feeder, and when.
    std::map<std::string, std::chrono::steady_clock::time_point> feederEmptiedAt_;

    std::unique_ptr<httplib::Server> http_;
    std::thread serving_;
    std::jthread reaper_;
    std::uint16_t port_ = 0;
};

}  // namespace norvane::server::escl
