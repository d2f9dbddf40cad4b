#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/address_allow_list.h"
#include "server/escl/escl_request.h"
#include "server/escl/escl_service.h"
#include "server/http/http_limits.h"
#include "server/http/http_message.h"
#include "server/scanning/device_catalog.h"
#include "server/scanning/page_jobs.h"
#include "server/site/freed_memory.h"
#include "server/site/job_reaper.h"
#include "server/site/own_hosts.h"
#include "server/site/route_table.h"
#include "server/site/scanner_ports.h"
#include "server/web/web_service.h"

namespace boost::asio::ssl {
class context;
}  // namespace boost::asio::ssl

namespace norvane::server::http {
class HttpFront;
}  // namespace norvane::server::http

namespace norvane::server::site {

// The server's HTTP side as one site: the HTTP front on the base port and on every scanner's own
// port (ScannerPorts), the device catalog, the page jobs with their reaper, and the route table
// (kRoutes) that gives each request to eSCL or to the web page. Every device of the catalog is
// served on the base port under its base path ("/eSCL", "/eSCL/2", ...), and on its own port under
// "/eSCL", for the clients that ask for "/eSCL" whatever the announcement says and for those that
// tell scanners apart by address and port. Each port takes HTTPS as well as HTTP where TLS is
// offered; HEAD answers as GET without the body; a body over 64 KB is 413. Peers outside the allow
// list are closed at accept. A device the settings hide from eSCL has no port and no path; one
// they hide from the web page is not on it. A request that names another host than this one
// (OwnHosts) is answered 421 on every port, whatever it asks for.
//
// While the device list is not complete (just after the start, or while someone else holds the
// scanner and a device could not be looked at yet), eSCL requests that name no device get 503
// with Retry-After, so that clients ask again instead of taking the scanner for gone.
//
// A job holds the scanner until it ends: at DELETE, after its last page, or when no request came
// for it within the job timeout (until its first page) or the idle limit (afterwards), whatever
// its client's connections do meanwhile: a client that vanished is let go by these limits alone.
class Site {
  public:
    using LogWriter = std::function<void(std::string_view)>;
    static constexpr std::chrono::seconds kDefaultJobTimeout{10};
    static constexpr std::chrono::seconds kScanningIdleLimit{60};
    static constexpr std::size_t kLargestBody = 64 * 1024;

    Site(ScannerAccess& scanner, ScannerClaim& claim, scanning::DeviceCatalog::DeviceLister devices,
         LogWriter log, std::chrono::milliseconds jobTimeout = kDefaultJobTimeout,
         scanning::DeviceCatalog::DevicesObserver devicesChanged = {},
         http::HttpLimits httpLimits = {},
         std::shared_ptr<const settings::ScannerBook> scannerSettings = nullptr);
    ~Site();
    Site(const Site&) = delete;
    Site& operator=(const Site&) = delete;

    // Peers outside `allowed` (when it is not empty) are closed at accept, as are peers beyond
    // the connection caps; the observer is told each refused address at most once a minute. Set
    // before start.
    void restrictPeers(AddressAllowList allowed, std::function<void(const std::string&)> onRefused);
    // Binds the base port and the devices' ports on these addresses only (IPv4 or IPv6
    // literals) instead of on every address. Set before start.
    void listenOn(std::vector<std::string> addresses) { listenAddresses_ = std::move(addresses); }
    // Keeps the devices' numbers, and so their ports, in `file` across restarts. Set before start.
    void keepPortsIn(const std::filesystem::path& file) { ports_.keepIn(file); }
    // Where what an administrator should hear of goes (the job folder made again after it went),
    // beside the log; without it, to the log alone. Set before start.
    void reportNotices(LogWriter notice) { notice_ = std::move(notice); }
    // Serves requests for these names as well as for the host's own, and for the name the DNS-SD
    // announcement uses, as `announcedName` tells it. Set before start.
    void knownAs(std::vector<std::string> names, OwnHosts::AnnouncedName announcedName = {});
    // What the web page's pages may take on disk (WebService::limitStorage). Set before start.
    void limitWebStorage(web::WebStorageLimits limits) { web_.limitStorage(limits); }
    const web::WebStorageLimits& webStorageLimits() const { return web_.storageLimits(); }
    // Asks the web page's browsers to log in as one of `users` (WebService::requireLogin); eSCL
    // clients, which cannot log in, keep to the allow list. Set before start.
    void requireWebLogin(std::vector<web::WebUser> users) { web_.requireLogin(std::move(users)); }
    // The pages of eSCL and web jobs pass through `stage`, as their scanner's settings and a
    // browser's choices say. Set before start.
    void useDocumentStage(std::shared_ptr<DocumentStage> stage);
    // Every eSCL job's and web scan's pages also go to the copy `copies` makes for its device (the
    // scanner's archive). Set before start.
    void copyJobsWith(const JobCopyMaker& copies) {
        escl_.copyJobsWith(copies);
        web_.copyJobsWith(copies);
    }
    // Where the web page's "Send to ..." sends a document. Set before start.
    void sendDocumentsTo(std::shared_ptr<web::WebDestinations> destinations) {
        web_.sendTo(std::move(destinations));
    }
    // Takes HTTPS on every port as well, with this context's certificate. Set before start.
    void offerTls(std::shared_ptr<boost::asio::ssl::context> context) { tls_ = std::move(context); }
    bool offersTls() const { return tls_ != nullptr; }
    // Binds the base port on every IPv4 and IPv6 address, or on those of listenOn (0 picks a free
    // one; the devices' ports are then free ones too) and starts serving; throws ListenError. A
    // device's own port is bound when the device comes.
    void start(std::uint16_t port);
    // Stops serving and ends every job.
    void stop();
    std::uint16_t port() const { return port_; }
    const scanning::DeviceCatalog& catalog() const { return catalog_; }
    // The catalog's devices that eSCL offers, with the ports they are served on.
    std::vector<scanning::ServedDevice> devices() const;

    // A request as the front hands it over, answered by the handler its route names.
    http::HttpResponse handle(const http::HttpRequest& request);
    // One round of the job reaper as at `now` (the reaper runs its own every moment).
    void reapAt(std::chrono::steady_clock::time_point now);

  private:
    // The answer to a request that is refused whatever its body: another host's name (421), or
    // no route (404). Asked before the body of a client that waits to send it.
    std::optional<http::HttpResponse> refusal(const http::HttpRequest& request) const;
    PortKind portKindOf(const http::HttpRequest& request) const;
    // The catalog's devices that eSCL offers.
    std::vector<scanning::ServedDevice> esclDevices() const;
    // The device an eSCL request names by its port and path, with the addresses it reached;
    // nothing when it names none.
    std::optional<escl::EsclRequest> resolveDevice(const http::HttpRequest& request,
                                                   PortKind port) const;
    void writeLog(std::string_view text);
    // The job folder, made again where it went (a cleaner of old temporary files, a reboot of
    // /tmp): told once each time.
    std::filesystem::path jobFolderNow();

    const std::string host_;
    LogWriter log_;
    LogWriter notice_;
    const std::chrono::milliseconds jobTimeout_;
    std::mutex folderMutex_;
    std::filesystem::path folder_;
    const http::HttpLimits httpLimits_;
    std::shared_ptr<boost::asio::ssl::context> tls_;
    AddressAllowList allowed_;
    std::function<void(const std::string&)> onRefused_;
    std::vector<std::string> listenAddresses_;
    std::vector<std::string> extraHosts_;
    OwnHosts::AnnouncedName announcedName_;
    std::unique_ptr<OwnHosts> hosts_;

    // Before the catalog, whose thread reports devices from its start.
    ScannerPorts ports_;
    scanning::DeviceCatalog catalog_;
    scanning::PageJobs jobs_;
    escl::EsclService escl_;
    web::WebService web_;
    std::unique_ptr<http::HttpFront> front_;
    std::unique_ptr<FreedMemory> freedMemory_;
    std::unique_ptr<JobReaper> reaper_;
    // Requests can come in on the HTTP front's threads before `listen` has returned the port.
    std::atomic<std::uint16_t> port_{0};
};

}  // namespace norvane::server::site
