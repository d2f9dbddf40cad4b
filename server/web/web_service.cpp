/*
 * Routes the browser's requests and answers those about the page's files, sessions, logins and
 * scanners. A request passes through handle in a fixed order: built-in files first, then the
 * routes that need no session, then the session lookup, the token check for changes, and last the
 * routes that work on a session with its mutex held. Whether logins_ is set decides if a session
 * is given freely or only after a login. Both ways end in sessionAnswer, which hands out the token
 * that later changes must carry. The room check and the log writer here also serve the sends,
 * which call the log from a build job as well.
 */
#include "server/web/web_service.h"

#include "server/http/origin.h"
#include "server/http/peer_admission.h"
#include "server/web/form_fields.h"
#include "server/web/web_answers.h"
#include "server/web/web_assets.h"

namespace norvane::server::web {

namespace {

constexpr std::string_view kApi = "/api/";
constexpr std::string_view kAssets = "/web/";
constexpr const char* kTokenHeader = "X-Norvane-Token";
// How long a page that found the scanners not yet known waits before it asks again.
constexpr const char* kNotReadyRetry = "1";

// Any pixel type that is neither black and white nor gray is reported as "color".
std::string modeName(std::int32_t pixelType) {
    return pixelType == kPixelBlackWhite ? "bw" : pixelType == kPixelGray ? "gray" : "color";
}

// A name a peer typed, as the activity log may take it: printable, and short.
std::string loggedName(std::string_view name) {
    // The cast to unsigned matters: where char is signed, bytes from 0x80 up would be negative and
    // turn into '?', spoiling names in UTF-8. A line break becomes '?', so a name cannot start a
    // new log line. A name of 70 bytes shows its first 64, followed by "...".
    std::string shown;
    for (const char c : name.substr(0, 64)) {
        const auto byte = static_cast<unsigned char>(c);
        shown += byte < 0x20 || byte == 0x7f ? '?' : c;
    }
    return "\"" + shown + (name.size() > 64 ? "...\"" : "\"");
}

// The code "login" tells the page to ask for a login; a wrong password gets "login-failed"
// instead, with the same status 401.
http::HttpResponse loginNeeded() {
    return failure(401, "login", "log in first");
}

}  // namespace

// Members are initialised in the order the class declares them, and `folder` has been moved from
// by the time sessions_ and storage_ are made. Both therefore read folder_, which has to stay
// declared before them.
WebService::WebService(ScannerAccess& scanner, ScannerClaim& claim, DeviceList devices,
                       DevicesKnown devicesKnown, LogWriter log, std::filesystem::path folder,
                       std::chrono::steady_clock::duration sessionLifetime)
    : scanner_(scanner),
      claim_(claim),
      devices_(std::move(devices)),
      devicesKnown_(std::move(devicesKnown)),
      log_(std::move(log)),
      folder_(std::move(folder)),
      sessions_(folder_, sessionLifetime, kMaxSessions, kMaxSessionsPerAddress),
      storage_(defaultWebStorageLimits(folder_)) {}

WebService::~WebService() = default;

// An empty list leaves logins_ null, and that null is what the rest of the class tests for "no
// login asked".
void WebService::requireLogin(std::vector<WebUser> users) {
    logins_ = users.empty() ? nullptr : std::make_unique<WebLogins>(std::move(users));
}

http::HttpResponse WebService::handle(const http::HttpRequest& request) {
    const std::string& path = request.path;
    if (path == "/" || path == "/index.html") {
        return request.method == "GET" ? asset("index.html") : failure(405, "method", "GET only");
    }
    // The page's files are served before any session is looked up, since a browser needs them to
    // show the login at all.
    if (path.starts_with(kAssets)) {
        return request.method == "GET" ? asset(std::string_view(path).substr(kAssets.size()))
                                       : failure(405, "method", "GET only");
    }
    if (!path.starts_with(kApi)) {
        return failure(404, "route", "no such route");
    }
    // What is left has no leading slash: "/api/pages/7" becomes "pages/7".
    const std::string route = path.substr(kApi.size());
    if (route == "session" && request.method == "GET") {
        return session(request);
    }
    // Where no login is asked for, this route does not match and the request goes on to the
    // session check like an unknown one.
    if (route == "login" && request.method == "POST" && logins_) {
        return login(request);
    }
    const std::shared_ptr<WebSession> found =
        sessions_.find(request.header("Cookie"), request.peer);
    // Without logins, the destinations and the scanners can be read before a session exists; with
    // them, a session is needed.
    if (route == "destinations" && request.method == "GET" && (found || !logins_)) {
        return destinations();
    }
    if (route == "scanners" && request.method == "GET" && (found || !logins_)) {
        return scanners();
    }
    if (!found) {
        return logins_ ? loginNeeded() : failure(403, "session", "no session: load the page again");
    }
    // Every method but GET counts as a change, so a new route that alters something must not be a
    // GET, or it would skip the token check.
    const bool changes = request.method != "GET";
    if (changes &&
        (!http::fromOwnOrigin(request) || request.header(kTokenHeader) != found->token)) {
        return failure(403, "token", "the request lacks the page's token");
    }
    // Handled before the session's mutex is taken. `found` still holds a reference, so the user's
    // name can be read after the drop.
    if (route == "end" && request.method == "POST") {
        sessions_.drop(found->id);
        if (logins_) {
            writeLog("Web logout of " + loggedName(found->user) + " from " + request.peer);
        }
        return json(200, Json::object());
    }
    // Held until the answer is made, so requests of one session run one after another from here
    // on. The methods below, and collectScan within them, rely on it and do not lock for
    // themselves.
    std::lock_guard lock(found->mutex);
    if (route == "send" && request.method == "POST") {
        return send(found, request);
    }
    if (route == "send" && request.method == "GET") {
        return sendProgress(*found);
    }
    if (route == "scans" && request.method == "POST") {
        return startScan(*found, request);
    }
    if (route == "scan" && request.method == "GET") {
        return scanProgress(*found);
    }
    if (route == "preview" && request.method == "GET") {
        collectScan(*found);
        return found->preview ? fileAnswer(*found->preview) : failure(404, "none", "no preview");
    }
    if (route == "document" && request.method == "GET") {
        return document(*found, request);
    }
    // The rest is passed on with its slash: "pages" gives an empty string, "pages/12/turn" gives
    // "/12/turn". This comes last because it matches by prefix, not by the whole route.
    constexpr std::string_view kPages = "pages";
    if (route.starts_with(kPages)) {
        return pages(*found, request, std::string_view(route).substr(kPages.size()));
    }
    return failure(404, "route", "no such route");
}

http::HttpResponse WebService::asset(std::string_view name) {
    // The name is only looked up among the built-in files and is not used as a path on disk.
    const WebAsset* found = findWebAsset(name);
    if (!found) {
        return failure(404, "route", "no such file");
    }
    http::HttpResponse response;
    response.contentType = std::string(found->contentType);
    response.body = std::string(found->bytes);
    if (name.ends_with(".html")) {
        // The page runs its own script only, and shows its own images and the pages' blobs.
        response.headers.emplace_back("Content-Security-Policy",
                                      "default-src 'self'; img-src 'self' blob:; "
                                      "frame-ancestors 'none'; form-action 'none'");
    }
    return guarded(std::move(response));
}

// A browser that already has a session gets the same one back, without a new cookie. Only where no
// login is asked for does this method create one.
http::HttpResponse WebService::session(const http::HttpRequest& request) {
    std::shared_ptr<WebSession> found = sessions_.find(request.header("Cookie"), request.peer);
    if (found) {
        return sessionAnswer(*found, false, request.secure);
    }
    if (logins_) {
        return loginNeeded();
    }
    const WebSessions::Created created = sessions_.create(request.peer);
    // `full` is tested before the missing session, to tell a limit that may ease later (503) from
    // a folder that could not be made (500).
    if (created.full) {
        writeLog("Refused a web session to " + request.peer +
                 ": every session that could make room holds pages");
        return failure(503, "sessions", "too many browsers hold pages: try again later");
    }
    if (!created.session) {
        return failure(500, "failed", "no folder for the session's pages");
    }
    return sessionAnswer(*created.session, true, request.secure);
}

http::HttpResponse WebService::sessionAnswer(WebSession& session, bool made, bool secure) {
    Json answer{{"token", session.token}, {"login", logins_ != nullptr}};
    if (logins_) {
        answer["user"] = session.user;
    }
    {
        // The mutex is taken here because session and login call this without holding it. A
        // finished scan is collected first, so a reloaded page sees its new pages.
        std::lock_guard lock(session.mutex);
        collectScan(session);
        answer["pages"] = pagesJson(session.pages);
    }
    http::HttpResponse response = json(200, answer);
    // Only a new session needs its cookie set; a browser that was found by its cookie has it
    // already.
    if (made) {
        response.headers.emplace_back("Set-Cookie", WebSessions::cookieOf(session, secure));
    }
    return response;
}

http::HttpResponse WebService::login(const http::HttpRequest& request) {
    // No token exists before the login: the origin alone tells the page from another site's.
    if (!http::fromOwnOrigin(request)) {
        return failure(403, "token", "a login comes from the page itself");
    }
    const auto fields = parseFormFields(request.body);
    if (!fields) {
        return failure(400, "settings", "malformed form");
    }
    const std::string user = field(*fields, "user");
    // Attempts are counted under a key made from the address, and the verdict carries the delay
    // that goes with it.
    const WebLogins::Verdict verdict =
        logins_->attempt(http::addressKey(request.peer), user, field(*fields, "password"));
    // Rounded up, so that a client that waits as told does not come back too early: 1.2 s is given
    // as 2.
    const auto seconds = [&] {
        return std::to_string(std::chrono::ceil<std::chrono::seconds>(verdict.delay).count());
    };
    // Every outcome but Admitted answers inside the switch; only an admitted login reaches the
    // creation of a session below.
    switch (verdict.outcome) {
        case WebLogins::Outcome::Wait: {
            http::HttpResponse wait = json(
                429, {{"error", "wait"},
                      {"detail", "too many failed logins: wait before trying again"},
                      {"seconds", std::chrono::ceil<std::chrono::seconds>(verdict.delay).count()}});
            wait.headers.emplace_back("Retry-After", seconds());
            return wait;
        }
        case WebLogins::Outcome::Busy:
            return failure(503, "busy", "other logins are being checked: try again in a moment");
        case WebLogins::Outcome::Refused: {
            writeLog("Web login refused for " + loggedName(user) + " from " + request.peer +
                     ": wrong user name or password; the next try in " + seconds() + " s");
            http::HttpResponse refused =
                failure(401, "login-failed", "wrong user name or password");
            // The answer comes once the address may try again, without holding a thread.
            refused.holdBack = verdict.delay;
            return refused;
        }
        case WebLogins::Outcome::Admitted:
            break;
    }
    // A login makes a new session without looking for one the browser may already have.
    const WebSessions::Created created = sessions_.create(request.peer, user);
    if (created.full) {
        writeLog("Refused a web session to " + request.peer +
                 ": every session that could make room holds pages");
        return failure(503, "sessions", "too many browsers hold pages: try again later");
    }
    if (!created.session) {
        return failure(500, "failed", "no folder for the session's pages");
    }
    writeLog("Web login of " + loggedName(user) + " from " + request.peer);
    return sessionAnswer(*created.session, true, request.secure);
}

// Without a document stage, default settings stand in, so the fields can be read the same way in
// both cases. Orienting needs both a stage and its script detection; straightening and cropping
// need the stage alone.
Json WebService::offeredJson() const {
    const bool treats = documents_ != nullptr;
    const DocumentStageSettings none;
    const DocumentStageSettings& stage = treats ? documents_->settings() : none;
    return {{"searchable", !stage.languages.empty()},
            {"straighten", treats},
            {"crop", treats},
            {"orient", treats && stage.scriptDetection},
            {"languages", stage.languages}};
}

// A setting the administrator left unset is shown as off, and an unset language as "auto".
Json WebService::settingsJson(const settings::DocumentSettings& settings) {
    return {{"searchable", settings.searchable.value_or(false)},
            {"straighten", settings.straighten.value_or(false)},
            {"crop", settings.crop.value_or(false)},
            {"orient", settings.orient.value_or(false)},
            {"language", settings.language.value_or("auto")}};
}

http::HttpResponse WebService::scanners() {
    const bool busy = claim_.inUse();
    Json list = Json::array();
    for (const scanning::ServedDevice& device : devices_()) {
        const SourceDescription& source = device.description;
        Json modes = Json::array();
        for (const std::int32_t type : source.pixelTypes) {
            modes.push_back(modeName(type));
        }
        // Sizes are given in 1/300 inch, the unit the scan form uses: a width of 8.5 becomes 2550.
        // The cast drops any fraction, so the size offered is not rounded up past the scanner's
        // own.
        list.push_back({{"id", device.uuid},
                        {"name", device.name},
                        {"title", device.shownTitle()},
                        {"location", device.location},
                        {"flatbed", source.flatbed},
                        {"feeder", source.feeder},
                        {"duplex", source.duplex},
                        {"modes", modes},
                        {"resolutions", source.resolutions},
                        {"width", static_cast<int>(source.width * 300)},
                        {"height", static_cast<int>(source.height * 300)},
                        {"documents", settingsJson(device.documents)}});
    }
    // A list with at least one scanner is given at once, even if others are still being looked at.
    // Without a devicesKnown_ callback, an empty list is taken as final.
    if (list.empty() && devicesKnown_ && !devicesKnown_()) {
        // Just after the start: the page asks again by itself rather than show no scanner.
        http::HttpResponse response =
            failure(503, "not-ready", "the server is still looking at its scanners");
        // Any Retry-After that failure may have set is removed first, so the answer carries one
        // value, the short wait meant for this case.
        std::erase_if(response.headers,
                      [](const auto& header) { return header.first == "Retry-After"; });
        response.headers.emplace_back("Retry-After", kNotReadyRetry);
        return response;
    }
    return json(200, {{"busy", busy}, {"documents", offeredJson()}, {"scanners", list}});
}

void WebService::dropIdleSessions() {
    sessions_.dropIdle();
}

// Only the sessions go here; builds_ lasts until the service itself is destroyed.
void WebService::stop() {
    sessions_.dropAll();
}

// All three limits must hold: the address's share, the total of all sessions, and the disk's free
// space with a reserve left over. Reaching a limit exactly is allowed: with 90 of 100 bytes used,
// 10 more fit and 11 do not.
bool WebService::roomFor(const std::string& owner, std::uint64_t bytes) const {
    const WebSessions::Usage used = sessions_.usage(owner);
    return used.address + bytes <= storage_.perAddress && used.total + bytes <= storage_.total &&
           freeBytes(folder_) >= bytes + WebStorageLimits::kDiskReserve;
}

// The log writer is optional, and calling an empty std::function would throw. Requests and build
// jobs both write through here, so the writer given must bear calls from several threads.
void WebService::writeLog(std::string_view text) {
    if (log_) {
        log_(text);
    }
}

}  // namespace norvane::server::web
