/*
 * Runs a scan server from start to stop: it builds the parts, hands Norvane connections and eSCL
 * clients to them, and ties in deliveries, archive copies, buttons and network announcements.
 * Connections, eSCL and buttons share one scanner claim, so whoever holds it keeps the others off
 * the device. Client limits, listen addresses, delivery settings and the announced version are
 * only stored or passed on at first, and take effect when the ports are opened. Log text from
 * serving goes through a budget, per connection or shared, before it reaches the activity log.
 * Stopping runs roughly in reverse, with the deliveries last.
 */
#include "server/shell/scan_server.h"

#include <unistd.h>

#include <algorithm>
#include <iostream>

#include "common/job_folder.h"
#include "common/state_folder.h"
#include "common/wire_error.h"
#include "server/http/tls_certificate.h"
#include "server/shell/system_report.h"

namespace norvane::server {

namespace {

// A peer that vanished without a word (cable pulled, machine off) is found within about two
// minutes, also while the server only waits for it.
constexpr std::chrono::seconds kKeepAliveIdle{60};
constexpr std::chrono::seconds kKeepAliveInterval{10};
// 60 s of silence and then 6 probes 10 s apart make 60 + 6 * 10 = 120 s until a dead peer is
// noticed.
constexpr int kKeepAliveProbes = 6;

// Returns a view into the caller's text, so it must be used while that text lives. Shorter text
// comes back whole, and the cut counts bytes, so it may fall inside a multi-byte character.
std::string_view cutForLog(std::string_view text) {
    return text.substr(0, kMaxConnectionLogEntry);
}

// The log budget of the connection served on this thread, while one is.
thread_local LogBudget* connectionLogBudget = nullptr;

// Puts its budget in the thread's pointer for as long as it lives, which is how
// writeConnectionEntry finds it without being passed it. The pointer refers to a member of this
// very object, hence no copying, and the destructor clears it rather than restoring an earlier
// one, so a thread may have only one at a time.
class ConnectionLogBudget {
  public:
    ConnectionLogBudget() { connectionLogBudget = &budget_; }
    ~ConnectionLogBudget() { connectionLogBudget = nullptr; }
    ConnectionLogBudget(const ConnectionLogBudget&) = delete;
    ConnectionLogBudget& operator=(const ConnectionLogBudget&) = delete;

    std::uint64_t takeLeftOut() { return budget_.takeLeftOut(); }

  private:
    LogBudget budget_{LogBudget::Clock::now()};
};

std::string localHostName() {
    // Zeroed, and one byte longer than the size passed on, so the name ends in a null even where
    // gethostname cuts a long one without terminating it.
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        return "localhost";
    }
    return name;
}

std::string leftOutNote(std::uint64_t count) {
    return "Left out " + std::to_string(count) + " log entries (too many at once)";
}

}  // namespace

// The callbacks given to makeParts write to the log through this object. They work already while
// the parts are being made because the log, its budgets and the error switch are declared before
// parts_ in the class and so are initialized first; keep that order.
ScanServer::ScanServer(const PartsFactory& makeParts, bool errorsToStandardError,
                       ConnectionLimits limits)
    : errorsToStandardError_(errorsToStandardError),
      limits_(limits),
      parts_(makeParts([this](std::string_view text) { writeConnectionEntry(text); },
                       [this](const std::string& text) { reportError(text); })),
      listener_([this](TcpStream& connection) { serve(connection); }),
      hostName_(localHostName()) {
    restrictClients(AddressAllowList::localNetworks());
    removeStaleJobFolders();
}

ScanServer::~ScanServer() {
    stopListening();
    removeJobFolder();
}

// Runs one connection from claim to close on the listener's thread. The claim is held by a local,
// so it is given back on every way out, also when an exception passes through.
void ScanServer::serve(TcpStream& connection) {
    // While an eSCL job uses the scanner, a Norvane client is turned away as when another
    // Norvane client is served: closed without a byte.
    const ScannerClaimHold hold(claim_, ScannerUser::NorvaneConnection,
                                "a Norvane connection from " + connection.peerAddress());
    if (!hold.held()) {
        connection.close();
        return;
    }
    // Counted only once the claim is held, so clients turned away do not show in the summary.
    ++clientsServed_;
    serving_ = true;
    // Resets the flag also when serving throws. As a later local than the claim hold it is
    // destroyed first, so serving_ is false before the next user can get the scanner.
    struct Served {
        std::atomic<bool>& serving;
        ~Served() { serving = false; }
    } served{serving_};
    connection.setSendTimeout(limits_.sendTimeout);
    try {
        connection.enableKeepAlive(kKeepAliveIdle, kKeepAliveInterval, kKeepAliveProbes);
    } catch (const WireError&) {
        // The read and send limits still end a connection whose peer is gone.
    }
    ConnectionLogBudget budget;
    const std::string peer = connection.peerAddress();
    // Captures the peer's name by reference, and the job service below captures this function the
    // same way. Both are locals that outlive the serveConnection call, so neither may be kept
    // beyond it.
    const JobCopies copies = [this, &peer](const std::string& scanner) {
        return norvaneJobCopy(scanner, peer);
    };
    const ConnectionServices services{
        *parts_.scanner, [this](std::string_view text) { writeConnectionEntry(text); },
        [this, &copies](WireChannel& channel) { parts_.RunScanJob(channel, copies); },
        parts_.RunCommandLoop, limits_.readTimeout};
    serveConnection(connection, services);
    // Entries dropped at the very end have no later entry to carry the note, so it is written
    // here. It goes straight to writeLogEntry, since the connection's used-up budget could swallow
    // it.
    if (const std::uint64_t leftOut = budget.takeLeftOut(); leftOut > 0) {
        writeLogEntry(leftOutNote(leftOut));
    }
}

void ScanServer::restrictClients(AddressAllowList allowed) {
    // The copy is for startEscl, which gives the same list to the site; a list set after that call
    // reaches only the Norvane listener.
    allowed_ = allowed;
    listener_.restrictPeers(std::move(allowed),
                            [this](const std::string& address) { logRefusal(address); });
}

void ScanServer::logRefusal(const std::string& address) {
    const std::string text = "Refused connection from " +
                             (address.empty() ? std::string("an unknown address") : address) +
                             ": not an allowed client";
    if (errorsToStandardError_) {
        std::cerr << "NorvaneProSRV: " << text << std::endl;
    }
    writeConnectionEntry(text);
}

void ScanServer::announceOnNetwork(std::string version) {
    announcedVersion_ = std::move(version);
}

// The deliveries come first so that the archive exists when the first connection is served. The
// buttons come after the port is bound, so a ListenError leaves no poller running, and a further
// try finds the deliveries already there.
void ScanServer::startListening(std::uint16_t port) {
    startDeliveries();
    listener_.start(port, listenAddresses_);
    startButtons();
}

void ScanServer::deliverTo(std::shared_ptr<const DeliverySettings> settings,
                           std::chrono::milliseconds buttonPause) {
    deliverySettings_ = std::move(settings);
    buttonPause_ = buttonPause;
}

void ScanServer::startDeliveries() {
    // Both startListening and startEscl call this, and whichever comes first does the work.
    // Without destinations nothing is created, and the null pointers then switch off archive
    // copies, web sending and buttons.
    if (deliveries_ || !deliverySettings_ || deliverySettings_->destinations.empty()) {
        return;
    }
    const std::filesystem::path state = stateFolder();
    if (state.empty()) {
        throw std::runtime_error(
            "There is no state folder to keep the spool of the destinations in");
    }
    const auto log = [this](std::string_view text) { writeDeliveryEntry(text); };
    deliveries_ = std::make_unique<delivery::Deliveries>(delivery::DeliveryPlaces::in(state),
                                                         deliverySettings_->destinations, log);
    namedScanners_ = std::make_unique<NamedScanners>(*parts_.scanner, parts_.listDevices,
                                                     parts_.scannerSettings);
    archive_ = std::make_unique<Archive>(*deliveries_, *namedScanners_, log);
    webSending_ = std::make_shared<WebSending>(*deliverySettings_, *namedScanners_, *deliveries_);
}

void ScanServer::startButtons() {
    // The deliveries exist only if there were settings to start them with, so testing deliveries_
    // first is what makes reading deliverySettings_ valid here.
    if (buttonPoller_ || !deliveries_ || deliverySettings_->buttons.empty()) {
        return;
    }
    const auto log = [this](std::string_view text) { writeDeliveryEntry(text); };
    // Made before the poller, whose press callback uses it from the moment polling starts.
    buttonJobs_ = std::make_unique<ButtonJobs>(
        *parts_.scanner, claim_, *deliveries_, *deliverySettings_, *namedScanners_,
        delivery::DeliveryPlaces::in(stateFolder()).undelivered, log, parts_.documents);
    buttonPoller_ = std::make_unique<buttons::ButtonPoller>(
        *parts_.scanner, claim_, deliverySettings_->buttons,
        [this](const std::string& scanner) { return namedScanners_->deviceNamed(scanner); },
        [this](const buttons::ButtonPress& press) { buttonJobs_->run(press); }, log, buttonPause_);
}

bool ScanServer::stopButtons() {
    if (!buttonPoller_) {
        return true;
    }
    // When the poller does not stop in time, both objects are left in place, because its job may
    // still be using them. Otherwise the poller goes first and then the jobs it calls.
    if (!buttonPoller_->stop(limits_.stopDeadline)) {
        return false;
    }
    buttonPoller_.reset();
    buttonJobs_.reset();
    return true;
}

std::unique_ptr<JobCopy> ScanServer::norvaneJobCopy(const std::string& scanner,
                                                    const std::string& peer) {
    if (!archive_) {
        return nullptr;
    }
    // The client names the scanner as it was published to it, while the archive goes by SANE name.
    // Without a published layer the two are the same; a name that layer cannot translate gets no
    // copy.
    const std::optional<std::string> device =
        parts_.norvaneScanner ? parts_.norvaneScanner->saneNameOf(scanner) : scanner;
    if (!device) {
        return nullptr;
    }
    return archive_->copyFor(*device, "the Norvane client " + peer);
}

// Standard error, when in use, gets each entry, including those the log budget leaves out of the
// activity log.
void ScanServer::writeDeliveryEntry(std::string_view text) noexcept {
    if (errorsToStandardError_) {
        std::cerr << "NorvaneProSRV: " << cutForLog(text) << std::endl;
    }
    writeConnectionEntry(text);
}

void ScanServer::startAnnouncing() {
    std::lock_guard lock(esclAnnouncementMutex_);
    if (!announcedVersion_ || !listening() || announcer_ != nullptr) {
        return;
    }
    // Only where the server listens: a client is not sent to an interface that refuses it.
    announcer_ = std::make_unique<discovery::ServiceAnnouncer>(
        [this](const std::string& text) { reportDiscovery(text); },
        discovery::announcementPlaces(listenAddresses_));
    announcer_->add(
        {discovery::kNorvaneServiceType, "", listener_.port(), {{"ver", *announcedVersion_}}});
    // eSCL may have started before this, when there was no announcer to tell; its stored port and
    // devices are announced now. In the other order startEscl makes the same call.
    updateEsclAnnouncements();
}

// The site is set up in a local and moved to site_ only after it has started, so a failed start
// leaves site_ as it was.
void ScanServer::startEscl(std::uint16_t port, const EsclTls& tls, const HttpSettings& http) {
    startDeliveries();
    auto service = std::make_unique<site::Site>(
        *parts_.scanner, claim_, parts_.listDevices,
        [this](std::string_view text) { writeConnectionEntry(text); }, limits_.esclJobTimeout,
        [this](const std::vector<scanning::ServedDevice>& devices) { esclDevicesChanged(devices); },
        http::HttpLimits{}, parts_.scannerSettings);
    service->restrictPeers(allowed_, [this](const std::string& address) { logRefusal(address); });
    service->reportNotices([this](std::string_view text) { reportError(std::string(text)); });
    if (archive_) {
        service->copyJobsWith([this](const std::string& device, const std::string& who) {
            return archive_->copyFor(device, who);
        });
    }
    if (webSending_) {
        service->sendDocumentsTo(webSending_);
    }
    service->useDocumentStage(parts_.documents);
    service->listenOn(listenAddresses_);
    // The host name is asked for through a callback, since the announcer may be created or
    // withdrawn after the site starts.
    service->knownAs(http.extraHosts, [this] {
        std::lock_guard lock(esclAnnouncementMutex_);
        return announcer_ ? announcer_->hostName() : std::string();
    });
    if (http.webStorage || http.webStoragePerAddress) {
        web::WebStorageLimits limits = service->webStorageLimits();
        // Each limit not given keeps the site's own value, except that a total without a
        // per-address limit sets the latter to a quarter: a total of 8000 bytes gives 2000 per
        // address.
        limits.total = http.webStorage.value_or(limits.total);
        limits.perAddress = http.webStoragePerAddress.value_or(
            http.webStorage ? *http.webStorage / 4 : limits.perAddress);
        service->limitWebStorage(limits);
    }
    service->requireWebLogin(http.webUsers);
    const std::filesystem::path state = stateFolder();
    if (!state.empty()) {
        service->keepPortsIn(state / "escl-ports");
    }
    const http::TlsNotice notice = [this](const std::string& text) { reportError(text); };
    if (tls.enabled && !tls.certificate.empty()) {
        service->offerTls(http::tlsServerContext({tls.certificate, tls.key}, notice));
    } else if (tls.enabled) {
        // A missing state folder is thrown as a TlsError so that it ends in the same handler as a
        // certificate that cannot be kept: reported, with plain HTTP still served.
        try {
            if (state.empty()) {
                throw http::TlsError("no state folder to keep a TLS certificate in");
            }
            service->offerTls(
                http::tlsServerContext(http::ownCertificate(state, hostName_, notice), notice));
        } catch (const http::TlsError& error) {
            reportError(std::string("eSCL is served without HTTPS: ") + error.what());
        }
    }
    // Must run without esclAnnouncementMutex_: starting calls esclDevicesChanged, which locks it,
    // and the mutex is not recursive. The port is still 0 at that point, so the devices are only
    // stored and get announced by the update below.
    service->start(port);
    std::lock_guard lock(esclAnnouncementMutex_);
    esclAnnouncedPort_ = service->port();
    // The devices with their ports came through esclDevicesChanged when the service started.
    esclAnnouncedTls_ = service->offersTls();
    site_ = std::move(service);
    updateEsclAnnouncements();
}

ScanServer::ServiceSummary ScanServer::summary() const {
    ServiceSummary summary;
    summary.port = listening() ? port() : 0;
    summary.webPort = esclPort();
    summary.clientsServed = clientsServed_;
    summary.serving = serving_;
    // The device list is replaced from the catalog's thread, so it is read under the lock; the two
    // counters above are atomic and need none.
    const std::lock_guard lock(esclAnnouncementMutex_);
    for (const scanning::ServedDevice& device : esclDevices_) {
        summary.scanners.emplace_back(device.shownTitle(), device.name);
    }
    return summary;
}

void ScanServer::esclDevicesChanged(const std::vector<scanning::ServedDevice>& devices) {
    std::lock_guard lock(esclAnnouncementMutex_);
    // Stored even while nothing is announced, so that a later startAnnouncing finds the current
    // devices.
    esclDevices_ = devices;
    updateEsclAnnouncements();
}

// Compares what should be announced with what is, and touches only the differences, so unchanged
// scanners stay visible to clients without a break. With A and B announced and B and C wanted, A
// is withdrawn and C added. A device whose port or text changed no longer compares equal and is
// withdrawn and added anew.
void ScanServer::updateEsclAnnouncements() {
    if (announcer_ == nullptr) {
        return;
    }
    // Without an eSCL port the wanted list is empty, which withdraws whatever was announced.
    const std::vector<escl::EsclAnnouncement> wanted =
        esclAnnouncedPort_ != 0
            ? escl::esclAnnouncements(esclDevices_, esclAnnouncedPort_,
                                      std::string(discovery::kAnnouncedHostName), esclAnnouncedTls_)
            : std::vector<escl::EsclAnnouncement>{};
    for (auto it = esclAnnounced_.begin(); it != esclAnnounced_.end();) {
        if (std::find(wanted.begin(), wanted.end(), it->second) == wanted.end()) {
            announcer_->remove(it->first);
            it = esclAnnounced_.erase(it);
        } else {
            ++it;
        }
    }
    // Each addition enters the map at once, so a duplicate in the wanted list is announced only
    // once.
    for (const escl::EsclAnnouncement& announcement : wanted) {
        const bool announced =
            std::any_of(esclAnnounced_.begin(), esclAnnounced_.end(),
                        [&](const auto& entry) { return entry.second == announcement; });
        if (!announced) {
            const auto id = announcer_->add(
                {announcement.type, announcement.serviceName, announcement.port, announcement.txt});
            esclAnnounced_.emplace(id, announcement);
        }
    }
}

bool ScanServer::stopListening() {
    {
        // Withdrawn first, so that no client picks the server from its list while it goes.
        std::lock_guard lock(esclAnnouncementMutex_);
        // The ids in the map came from this announcer, so both go together. A device change
        // arriving later finds no announcer and only stores its list.
        announcer_.reset();
        esclAnnounced_.clear();
        esclAnnouncedPort_ = 0;
        esclAnnouncedTls_ = false;
    }
    // No button starts a job once the server goes; one under way ends after its page.
    const bool buttonsStopped = stopButtons();
    if (site_) {
        site_->stop();
    }
    // The listener is stopped even when the buttons did not end, so no new client gets in either
    // way. Only then is failure returned, with archive and deliveries kept for the worker that may
    // still use them.
    const bool listenerStopped = listener_.stop(limits_.stopDeadline);
    if (!buttonsStopped || !listenerStopped) {
        return false;
    }
    // Last, once no job is left to hand anything over: what is still spooled is delivered
    // after the next start.
    if (webSending_) {
        // The web page may share this object, so dropping our pointer would not end it; it is
        // stopped while the deliveries it refers to still exist. The archive refers to them too
        // and therefore goes before them.
        webSending_->stop();
    }
    archive_.reset();
    deliveries_.reset();
    return true;
}

SettingsCheck ScanServer::checkScannerSettings() {
    if (!parts_.scannerSettings) {
        return {};
    }
    // The namespace is needed: inside the class the plain name would find this member instead of
    // the free function.
    return server::checkScannerSettings(*parts_.scanner, claim_, *parts_.scannerSettings);
}

// Writes to the log directly, so the report is neither cut nor counted against a budget, and a
// failed write reaches the caller.
void ScanServer::WriteStartupReport(const std::string& version) {
    log_.WriteLog("Server started");
    WriteSystemReport([this](std::string_view text) { log_.WriteLog(text); });
    log_.WriteLog("Server version: " + version);
}

// The thread decides which budget pays. After 5 dropped entries, the next one that passes is
// preceded by a "Left out 5 log entries" line, which itself costs no budget.
void ScanServer::writeConnectionEntry(std::string_view text) noexcept {
    const auto now = LogBudget::Clock::now();
    std::uint64_t leftOut = 0;
    if (connectionLogBudget != nullptr) {
        if (!connectionLogBudget->take(now)) {
            return;
        }
        leftOut = connectionLogBudget->takeLeftOut();
    } else {
        // Only the budget is guarded, and the lock is released before writing, so a slow log does
        // not hold up other threads here. A connection's own budget needs no lock, being used by
        // its thread alone.
        const std::lock_guard lock(sharedLogBudgetMutex_);
        if (!sharedLogBudget_.take(now)) {
            return;
        }
        leftOut = sharedLogBudget_.takeLeftOut();
    }
    if (leftOut > 0) {
        writeLogEntry(leftOutNote(leftOut));
    }
    writeLogEntry(text);
}

void ScanServer::writeLogEntry(std::string_view text) noexcept {
    try {
        log_.WriteLog(cutForLog(text));
        logFaultReported_ = false;
    } catch (const std::exception& fault) {
        // The exchange returns the earlier value, so of several threads failing together just one
        // prints. A later success clears the flag, and the next fault is reported again.
        if (!logFaultReported_.exchange(true)) {
            std::cerr << "NorvaneProSRV: " << fault.what() << std::endl;
        }
    }
}

void ScanServer::reportDiscovery(const std::string& text) {
    std::cerr << "NorvaneProSRV: " << text << std::endl;
    writeConnectionEntry(text);
}

void ScanServer::reportError(const std::string& text) {
    if (errorsToStandardError_) {
        std::cerr << cutForLog(text) << std::endl;
    }
    writeConnectionEntry(text);
}

}  // namespace norvane::server
