#include "server/web/web_service.h"

#include "server/http/origin.h"
#include "server/web/json_text.h"
#include "server/web/web_answers.h"
#include "server/web/web_assets.h"

namespace norvane::server::web {

namespace {

constexpr std::string_view kApi = "/api/";
constexpr std::string_view kAssets = "/web/";
constexpr const char* kTokenHeader = "X-Norvane-Token";

std::string modeName(std::int32_t pixelType) {
    return pixelType == kPixelBlackWhite ? "bw" : pixelType == kPixelGray ? "gray" : "color";
}

}  // namespace

WebService::WebService(ScannerAccess& scanner, ScannerClaim& claim, DeviceList devices,
                       LogWriter log, std::filesystem::path folder,
                       std::chrono::steady_clock::duration sessionLifetime)
    : scanner_(scanner),
      claim_(claim),
      devices_(std::move(devices)),
      log_(std::move(log)),
      folder_(std::move(folder)),
      sessions_(folder_, sessionLifetime, kMaxSessions, kMaxSessionsPerAddress),
      storage_(defaultWebStorageLimits(folder_)) {}

WebService::~WebService() = default;

http::HttpResponse WebService::handle(const http::HttpRequest& request) {
    const std::string& path = request.path;
    if (path == "/" || path == "/index.html") {
        return request.method == "GET" ? asset("index.html") : failure(405, "method", "GET only");
    }
    if (path.starts_with(kAssets)) {
        return request.method == "GET" ? asset(std::string_view(path).substr(kAssets.size()))
                                       : failure(405, "method", "GET only");
    }
    if (!path.starts_with(kApi)) {
        return failure(404, "route", "no such route");
    }
    const std::string route = path.substr(kApi.size());
    if (route == "session" && request.method == "GET") {
        return session(request);
    }
    if (route == "scanners" && request.method == "GET") {
        return scanners();
    }
    if (route == "destinations" && request.method == "GET") {
        return destinations();
    }
    const std::shared_ptr<WebSession> found =
        sessions_.find(request.header("Cookie"), request.peer);
    if (!found) {
        return failure(403, "session", "no session: load the page again");
    }
    const bool changes = request.method != "GET";
    if (changes &&
        (!http::fromOwnOrigin(request) || request.header(kTokenHeader) != found->token)) {
        return failure(403, "token", "the request lacks the page's token");
    }
    if (route == "end" && request.method == "POST") {
        sessions_.drop(found->id);
        return json(200, "{}");
    }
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
    constexpr std::string_view kPages = "pages";
    if (route.starts_with(kPages)) {
        const std::string which = route.substr(kPages.size());
        if (request.method == "GET" && which.starts_with("/")) {
            return pageFile(*found, which.substr(1));
        }
        if (request.method == "DELETE" && (which.empty() || which.starts_with("/"))) {
            return deletePages(*found, which.empty() ? which : which.substr(1));
        }
    }
    return failure(404, "route", "no such route");
}

http::HttpResponse WebService::asset(std::string_view name) {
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

http::HttpResponse WebService::session(const http::HttpRequest& request) {
    std::shared_ptr<WebSession> found = sessions_.find(request.header("Cookie"), request.peer);
    const bool made = !found;
    if (made) {
        const WebSessions::Created created = sessions_.create(request.peer);
        if (created.full) {
            writeLog("Refused a web session to " + request.peer +
                     ": every session that could make room holds pages");
            return failure(503, "sessions", "too many browsers hold pages: try again later");
        }
        if (!created.session) {
            return failure(500, "failed", "no folder for the session's pages");
        }
        found = created.session;
    }
    std::string pages;
    {
        std::lock_guard lock(found->mutex);
        collectScan(*found);
        pages = pagesJson(found->pages);
    }
    http::HttpResponse response =
        json(200, "{\"token\":" + jsonQuoted(found->token) + ",\"pages\":" + pages + "}");
    if (made) {
        response.headers.emplace_back("Set-Cookie", WebSessions::cookieOf(*found, request.secure));
    }
    return response;
}

std::string WebService::offeredJson() const {
    const bool treats = documents_ != nullptr;
    const DocumentStageSettings none;
    const DocumentStageSettings& stage = treats ? documents_->settings() : none;
    std::string languages;
    for (const std::string& language : stage.languages) {
        languages += (languages.empty() ? "" : ",") + jsonQuoted(language);
    }
    return "{\"searchable\":" + jsonBool(!stage.languages.empty()) +
           ",\"straighten\":" + jsonBool(treats) + ",\"crop\":" + jsonBool(treats) +
           ",\"orient\":" + jsonBool(treats && stage.scriptDetection) + ",\"languages\":[" +
           languages + "]}";
}

std::string WebService::settingsJson(const settings::DocumentSettings& settings) {
    return "{\"searchable\":" + jsonBool(settings.searchable.value_or(false)) +
           ",\"straighten\":" + jsonBool(settings.straighten.value_or(false)) +
           ",\"crop\":" + jsonBool(settings.crop.value_or(false)) +
           ",\"orient\":" + jsonBool(settings.orient.value_or(false)) +
           ",\"language\":" + jsonQuoted(settings.language.value_or("auto")) + "}";
}

http::HttpResponse WebService::scanners() {
    const bool busy = claim_.inUse();
    std::string list;
    for (const scanning::ServedDevice& device : devices_()) {
        const SourceDescription& source = device.description;
        std::string modes;
        for (const std::int32_t type : source.pixelTypes) {
            modes += (modes.empty() ? "" : ",") + jsonQuoted(modeName(type));
        }
        std::string resolutions;
        for (const std::int32_t dpi : source.resolutions) {
            resolutions += (resolutions.empty() ? "" : ",") + std::to_string(dpi);
        }
        list += (list.empty() ? "" : ",") + std::string("{\"id\":") + jsonQuoted(device.uuid) +
                ",\"name\":" + jsonQuoted(device.name) +
                ",\"title\":" + jsonQuoted(device.shownTitle()) +
                ",\"location\":" + jsonQuoted(device.location) +
                ",\"flatbed\":" + jsonBool(source.flatbed) +
                ",\"feeder\":" + jsonBool(source.feeder) +
                ",\"duplex\":" + jsonBool(source.duplex) + ",\"modes\":[" + modes +
                "],\"resolutions\":[" + resolutions +
                "],\"width\":" + std::to_string(static_cast<int>(source.width * 300)) +
                ",\"height\":" + std::to_string(static_cast<int>(source.height * 300)) +
                ",\"documents\":" + settingsJson(device.documents) + "}";
    }
    return json(200, "{\"busy\":" + jsonBool(busy) + ",\"documents\":" + offeredJson() +
                         ",\"scanners\":[" + list + "]}");
}

void WebService::dropIdleSessions() {
    sessions_.dropIdle();
}

void WebService::stop() {
    sessions_.dropAll();
}

bool WebService::roomFor(const std::string& owner, std::uint64_t bytes) const {
    const WebSessions::Usage used = sessions_.usage(owner);
    return used.address + bytes <= storage_.perAddress && used.total + bytes <= storage_.total &&
           freeBytes(folder_) >= bytes + WebStorageLimits::kDiskReserve;
}

void WebService::writeLog(std::string_view text) {
    if (log_) {
        log_(text);
    }
}

}  // namespace norvane::server::web
