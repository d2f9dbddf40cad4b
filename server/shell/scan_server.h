#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/activity_log.h"
#include "common/address_allow_list.h"
#include "common/discovery/norvane_service.h"
#include "common/discovery/service_announcer.h"
#include "common/tcp_listener.h"
#include "server/buttons/button_poller.h"
#include "server/connection/connection_entry.h"
#include "server/connection/connection_limits.h"
#include "server/delivery/deliveries.h"
#include "server/documents/document_stage.h"
#include "server/escl/escl_announcement.h"
#include "server/scanner/job_copies.h"
#include "server/scanner/published_scanner.h"
#include "server/scanner/scanner_claim.h"
#include "server/scanning/device_catalog.h"
#include "server/settings/scanner_settings.h"
#include "server/shell/archive.h"
#include "server/shell/button_jobs.h"
#include "server/shell/delivery_settings.h"
#include "server/shell/log_budget.h"
#include "server/shell/named_scanners.h"
#include "server/shell/settings_check.h"
#include "server/shell/web_sending.h"
#include "server/site/site.h"

namespace norvane::server {

// Log entries written while serving a connection carry text from the network (scanner names);
// they are cut to this many bytes.
inline constexpr std::size_t kMaxConnectionLogEntry = 1024;

// The scanner layer of the server and the services a connection is handed over to.
struct ServerParts {
    std::unique_ptr<ScannerAccess> scanner;
    // A scan connection's job; its files also go to the copies made for its scanner (the
    // archive), when there are any.
    std::function<void(WireChannel&, const JobCopies&)> RunScanJob;
    std::function<void(WireChannel&, std::int32_t, const std::filesystem::path&)> RunCommandLoop;
    // The device list as last enumerated, for the HTTP side; unset, it offers no device.
    scanning::DeviceCatalog::DeviceLister listDevices;
    // The administrator's [scanner] settings, which the layers above apply; unset, there are none.
    std::shared_ptr<const settings::ScannerBook> scannerSettings;
    // The scanner layer as Norvane connections see it (the names the settings give), kept alive
    // with the parts; unset, they see `scanner` as it is.
    std::shared_ptr<PublishedScanner> norvaneScanner;
    // The one document stage of the server, which every front's pages pass through as their
    // scanner's settings or their job ask; unset, pages are stored as they are scanned.
    std::shared_ptr<DocumentStage> documents;
};

// HTTPS for eSCL clients: off, with the server's own self-signed certificate (kept in its state
// folder), or with the administrator's certificate and key files.
struct EsclTls {
    bool enabled = true;
    std::filesystem::path certificate;
    std::filesystem::path key;
};

// Who the HTTP side answers to besides the server's own names and addresses, what the web
// page's pages may take on disk (bytes; unset: a share of the free space), and who logs in to it.
struct HttpSettings {
    std::vector<std::string> extraHosts;
    std::optional<std::uint64_t> webStorage;
    std::optional<std::uint64_t> webStoragePerAddress;
    // The users the web page asks to log in; none: no login.
    std::vector<web::WebUser> webUsers;
};

// The scan server without its window: the activity log with its switch, the listener and what
// each connection is served with. The window program and the headless mode both drive this.
class ScanServer {
  public:
    // `makeParts` gets the server's WriteLog and its error reporter ("Unable to scan." and the
    // like), which writes to the activity log and, when asked, to standard error.
    using ErrorReporter = std::function<void(const std::string&)>;
    using PartsFactory = std::function<ServerParts(LogWriter, ErrorReporter)>;

    ScanServer(const PartsFactory& makeParts, bool errorsToStandardError,
               ConnectionLimits limits = {});
    ~ScanServer();

    // Serves only the clients the list allows (all when it is empty; until this is called, only
    // peers of the local network: AddressAllowList::localNetworks); a refused peer is logged
    // with its address, and written to standard error when errors go there. Set before listening.
    void restrictClients(AddressAllowList allowed);
    // Binds the Norvane port and the eSCL ports on these addresses only (IPv4 or IPv6 literals)
    // instead of on every address. Set before listening.
    void listenOn(std::vector<std::string> addresses) { listenAddresses_ = std::move(addresses); }
    // Asks for the server to be announced on the local network (DNS-SD `_norvane._tcp`, instance
    // named after the host, TXT ver=`version`) from startAnnouncing on. Set before listening.
    // While eSCL is served too, each scanner it offers is announced as `_uscan._tcp` on the eSCL
    // port, following the scanners as they come and go.
    void announceOnNetwork(std::string version);
    // Starts the announcement asked for, on the port the server listens on; does nothing when
    // none was asked for or the server does not listen. Discovery notes (no daemon) go to
    // standard error and to the activity log, so the log switch is best loaded before.
    void startAnnouncing();
    // Binds the port and starts serving; throws ListenError.
    void startListening(std::uint16_t port);
    // Withdraws the announcement, stops accepting, cuts the connection in service and waits for
    // its worker, at most the stop deadline of the limits. False when the worker is still running
    // (stuck in a device driver): the process must then end without destroying the server.
    bool stopListening();
    // Serves eSCL clients on `port` (0 picks a free one) and each scanner on a port of its own
    // after it (see site::Site), with the same scanner, the same one user at a time and the
    // same allow list as the Norvane port; throws ListenError, and TlsError when the
    // administrator's certificate cannot be used (a certificate of the server's own that cannot
    // be kept is reported, and eSCL is served without HTTPS). `http` adds names and sets the web
    // page's storage. Stopped by stopListening.
    void startEscl(std::uint16_t port, const EsclTls& tls = {}, const HttpSettings& http = {});
    // The eSCL port; 0 while eSCL is not served.
    std::uint16_t esclPort() const { return site_ ? site_->port() : 0; }
    std::uint16_t port() const { return listener_.port(); }
    bool listening() const { return listener_.active(); }

    // The parts' [scanner] settings held to the devices at start (settings_check.h). Call before
    // serving.
    SettingsCheck checkScannerSettings();

    // Delivers finished jobs to the administrator's destinations (from a spool in the state
    // folder, see delivery::Deliveries), copies every job of a scanner with an archive there, and
    // watches the buttons `settings` maps, reading them every `buttonPause` while no one uses
    // the scanner, each press a job of its own (ButtonJobs). The deliveries start with the first
    // port served, the buttons once the Norvane port listens; both stop with stopListening. Set
    // before serving.
    void deliverTo(std::shared_ptr<const DeliverySettings> settings,
                   std::chrono::milliseconds buttonPause = buttons::ButtonPoller::kDefaultPause);
    // The deliveries while they run, for observers; null otherwise.
    const delivery::Deliveries* deliveries() const { return deliveries_.get(); }

    // What the server serves, as its window shows it; any thread, at any time.
    struct ServiceSummary {
        std::uint16_t port = 0;     // the Norvane port; 0 while not listening
        std::uint16_t webPort = 0;  // eSCL and the web page; 0 while not served
        // The scanners eSCL and the web page offer: title and SANE name.
        std::vector<std::pair<std::string, std::string>> scanners;
        std::uint64_t clientsServed = 0;  // Norvane connections served since the start
        bool serving = false;             // a Norvane client is being served now
    };
    ServiceSummary summary() const;

    ServerActivityLog& log() { return log_; }
    void WriteLog(std::string_view text) { log_.WriteLog(text); }
    // "Server started", the system report and "Server version: " + version. Throws
    // ActivityLogError when an entry cannot be written; the rest of the report is then skipped.
    void WriteStartupReport(const std::string& version);

  private:
    void reportError(const std::string& text);
    // A note of network discovery: to standard error and to the activity log.
    void reportDiscovery(const std::string& text);
    // A connection's log entry: cut to kMaxConnectionLogEntry, and never thrown. A failed write
    // is reported on standard error once, until an entry succeeds again. Entries on the thread of
    // a connection in service count against that connection's budget, all others against one
    // shared budget; what a budget leaves out is noted once entries pass again.
    void writeConnectionEntry(std::string_view text) noexcept;
    void writeLogEntry(std::string_view text) noexcept;
    void serve(TcpStream& connection);
    void logRefusal(const std::string& address);
    // The deliveries and the archive, once: throws std::runtime_error when there is no state
    // folder for the spool, std::system_error when the spool cannot be read.
    void startDeliveries();
    void startButtons();
    // Stops the buttons, waiting up to the stop deadline for a job under way; false when it
    // does not end (the process must then end without destroying the server).
    bool stopButtons();
    // An entry of the deliveries, the archive and the buttons: to the activity log and, where
    // errors go there, to standard error, since these run with nobody watching.
    void writeDeliveryEntry(std::string_view text) noexcept;
    // The archive's copy of a Norvane job, for its client at `peer`.
    std::unique_ptr<JobCopy> norvaneJobCopy(const std::string& scanner, const std::string& peer);
    // The site tells its devices with their ports; on the catalog's thread.
    void esclDevicesChanged(const std::vector<scanning::ServedDevice>& devices);
    // Brings the `_uscan._tcp` services in line with the eSCL devices: withdraws those of devices
    // gone or changed, announces the new ones. Called with esclAnnouncementMutex_ held.
    void updateEsclAnnouncements();

    ServerActivityLog log_;
    std::atomic<std::uint64_t> clientsServed_{0};
    std::atomic<bool> serving_{false};
    std::atomic<bool> logFaultReported_{false};
    std::mutex sharedLogBudgetMutex_;
    LogBudget sharedLogBudget_{LogBudget::Clock::now()};
    bool errorsToStandardError_;
    ConnectionLimits limits_;
    ServerParts parts_;
    // One scanner user at a time, across the Norvane port and eSCL.
    ScannerClaim claim_;
    AddressAllowList allowed_;
    std::vector<std::string> listenAddresses_;
    TcpListener listener_;
    std::optional<std::string> announcedVersion_;
    // Guards the announcer and what is announced of eSCL: the catalog changes from its own thread.
    mutable std::mutex esclAnnouncementMutex_;
    std::unique_ptr<discovery::ServiceAnnouncer> announcer_;
    // The eSCL port while eSCL serves, else 0, and whether it takes HTTPS.
    std::uint16_t esclAnnouncedPort_ = 0;
    bool esclAnnouncedTls_ = false;
    std::vector<scanning::ServedDevice> esclDevices_;
    std::map<discovery::ServiceAnnouncer::ServiceId, escl::EsclAnnouncement> esclAnnounced_;
    std::string hostName_;
    std::shared_ptr<const DeliverySettings> deliverySettings_;
    std::chrono::milliseconds buttonPause_ = buttons::ButtonPoller::kDefaultPause;
    std::unique_ptr<NamedScanners> namedScanners_;
    // In this order: each uses those before it.
    std::unique_ptr<delivery::Deliveries> deliveries_;
    std::unique_ptr<Archive> archive_;
    // Shared with the web page, which may hold it beyond the deliveries.
    std::shared_ptr<WebSending> webSending_;
    std::unique_ptr<ButtonJobs> buttonJobs_;
    std::unique_ptr<buttons::ButtonPoller> buttonPoller_;
    std::unique_ptr<site::Site> site_;
};

}  // namespace norvane::server
