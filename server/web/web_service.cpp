#include "server/web/web_service.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "server/escl/escl_job.h"
#include "server/escl/settings_fit.h"
#include "server/web/form_fields.h"
#include "server/web/json_text.h"
#include "server/web/web_assets.h"
#include "server/web/web_document.h"

namespace norvane::server::web {

namespace {

constexpr std::string_view kApi = "/api/";
constexpr std::string_view kAssets = "/web/";
constexpr const char* kTokenHeader = "X-Norvane-Token";
constexpr const char* kRetryAfter = "5";
// The lowest resolution a preview takes, where the device goes that low: enough to place an area.
constexpr std::int32_t kPreviewDpi = 50;

// Headers every answer of the page carries: nothing is cached (pages are private), no content
// is sniffed into another type, and no other site frames the page.
http::HttpResponse guarded(http::HttpResponse response) {
    response.headers.emplace_back("Cache-Control", "no-store");
    response.headers.emplace_back("X-Content-Type-Options", "nosniff");
    response.headers.emplace_back("X-Frame-Options", "DENY");
    response.headers.emplace_back("Referrer-Policy", "no-referrer");
    return response;
}

http::HttpResponse json(int status, std::string body) {
    http::HttpResponse response;
    response.status = status;
    response.contentType = "application/json";
    response.body = std::move(body);
    return guarded(std::move(response));
}

// An answer the page shows in the browser's language: `code` is what it looks up.
http::HttpResponse failure(int status, std::string_view code, std::string_view detail = {}) {
    http::HttpResponse response =
        json(status, "{\"error\":" + jsonQuoted(code) + ",\"detail\":" + jsonQuoted(detail) + "}");
    if (status == 503) {
        response.headers.emplace_back("Retry-After", kRetryAfter);
    }
    return response;
}

std::string jsonBool(bool value) {
    return value ? "true" : "false";
}

std::string modeName(std::int32_t pixelType) {
    return pixelType == kPixelBlackWhite ? "bw" : pixelType == kPixelGray ? "gray" : "color";
}

std::optional<escl::ColorMode> modeOf(const std::string& name) {
    if (name == "color") {
        return escl::ColorMode::RGB24;
    }
    if (name == "gray") {
        return escl::ColorMode::Grayscale8;
    }
    if (name == "bw") {
        return escl::ColorMode::BlackAndWhite1;
    }
    return std::nullopt;
}

std::string field(const std::map<std::string, std::string>& fields, const std::string& name) {
    const auto found = fields.find(name);
    return found == fields.end() ? std::string() : found->second;
}

std::string pagesJson(const std::vector<WebPage>& pages) {
    std::string text = "[";
    for (const WebPage& page : pages) {
        text += (text.size() > 1 ? "," : "") + std::string("{\"width\":") +
                std::to_string(page.width) + ",\"height\":" + std::to_string(page.height) +
                ",\"dpi\":" + std::to_string(page.dpi) +
                ",\"type\":" + jsonQuoted(page.contentType) + "}";
    }
    return text + "]";
}

http::HttpResponse fileAnswer(const WebPage& page) {
    http::HttpResponse response;
    response.contentType = page.contentType;
    response.file = page.file;
    return guarded(std::move(response));
}

int channelsOf(escl::ColorMode mode) {
    return mode == escl::ColorMode::RGB24 ? 3 : 1;
}

}  // namespace

WebService::WebService(ScannerAccess& scanner, ScannerClaim& claim, DeviceList devices,
                       LogWriter log, std::filesystem::path folder,
                       std::chrono::steady_clock::duration sessionLifetime)
    : scanner_(scanner),
      claim_(claim),
      devices_(std::move(devices)),
      log_(std::move(log)),
      sessions_(std::move(folder), sessionLifetime, kMaxSessions) {}

WebService::~WebService() = default;

bool WebService::serves(const std::string& path) {
    return path == "/" || path == "/index.html" || path.starts_with(kApi) ||
           path.starts_with(kAssets);
}

http::HttpResponse WebService::handle(const http::HttpRequest& request) {
    const std::string& path = request.path;
    if (path == "/" || path == "/index.html") {
        return request.method == "GET" ? asset("index.html") : failure(405, "method", "GET only");
    }
    if (path.starts_with(kAssets)) {
        return request.method == "GET" ? asset(std::string_view(path).substr(kAssets.size()))
                                       : failure(405, "method", "GET only");
    }
    const std::string route = path.substr(kApi.size());
    if (route == "session" && request.method == "GET") {
        return session(request);
    }
    if (route == "scanners" && request.method == "GET") {
        return scanners();
    }
    const std::shared_ptr<WebSession> found = sessions_.find(request.header("Cookie"));
    if (!found) {
        return failure(403, "session", "no session: load the page again");
    }
    const bool changes = request.method != "GET";
    if (changes && (!sameOrigin(request) || request.header(kTokenHeader) != found->token)) {
        return failure(403, "token", "the request lacks the page's token");
    }
    if (route == "end" && request.method == "POST") {
        sessions_.drop(found->id);
        return json(200, "{}");
    }
    std::lock_guard lock(found->mutex);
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
    std::shared_ptr<WebSession> found = sessions_.find(request.header("Cookie"));
    const bool made = !found;
    if (made) {
        found = sessions_.create();
        if (!found) {
            return failure(500, "failed", "no folder for the session's pages");
        }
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

http::HttpResponse WebService::scanners() {
    const auto holder = claim_.holder();
    const bool busy = holder == ScannerUser::NorvaneConnection || holder == ScannerUser::EsclJob;
    std::string list;
    for (const escl::EsclDevice& device : devices_()) {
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
                ",\"name\":" + jsonQuoted(device.name) + ",\"title\":" + jsonQuoted(device.title) +
                ",\"flatbed\":" + jsonBool(source.flatbed) +
                ",\"feeder\":" + jsonBool(source.feeder) +
                ",\"duplex\":" + jsonBool(source.duplex) + ",\"modes\":[" + modes +
                "],\"resolutions\":[" + resolutions +
                "],\"width\":" + std::to_string(static_cast<int>(source.width * 300)) +
                ",\"height\":" + std::to_string(static_cast<int>(source.height * 300)) + "}";
    }
    return json(200, "{\"busy\":" + jsonBool(busy) + ",\"scanners\":[" + list + "]}");
}

http::HttpResponse WebService::startScan(WebSession& session, const http::HttpRequest& request) {
    const auto fields = parseFormFields(request.body);
    if (!fields) {
        return failure(400, "settings", "malformed form");
    }
    std::optional<escl::EsclDevice> device;
    for (escl::EsclDevice& listed : devices_()) {
        if (listed.uuid == field(*fields, "scanner")) {
            device = std::move(listed);
        }
    }
    if (!device) {
        return failure(404, "no-scanner", "no such scanner");
    }
    const SourceDescription& source = device->description;
    const std::string purpose = field(*fields, "purpose");
    if (purpose != "preview" && purpose != "new" && purpose != "add") {
        return failure(400, "settings", "purpose must be preview, new or add");
    }
    const bool preview = purpose == "preview";
    escl::ScanSettings settings;
    if (preview) {
        if (!source.flatbed) {
            return failure(409, "settings", "a preview needs a flatbed");
        }
        // The lowest resolution from the preview's on, else the device's lowest.
        const auto& dpis = source.resolutions;
        const auto low = std::lower_bound(dpis.begin(), dpis.end(), kPreviewDpi);
        settings.xResolution = dpis.empty() ? 0 : low != dpis.end() ? *low : dpis.back();
        const auto& types = source.pixelTypes;
        settings.colorMode = std::find(types.begin(), types.end(), kPixelRgb) != types.end()
                                 ? escl::ColorMode::RGB24
                                 : escl::ColorMode::Grayscale8;
    } else {
        const auto mode = modeOf(field(*fields, "mode"));
        const auto dpi = smallNumber(field(*fields, "resolution"));
        if (!mode || !dpi) {
            return failure(400, "settings", "mode or resolution missing");
        }
        settings.colorMode = *mode;
        settings.xResolution = *dpi;
        settings.source = field(*fields, "source") == "feeder" ? escl::InputSource::Feeder
                                                               : escl::InputSource::Platen;
        settings.duplex = field(*fields, "duplex") == "1";
        const auto x = smallNumber(field(*fields, "x"));
        const auto y = smallNumber(field(*fields, "y"));
        const auto width = smallNumber(field(*fields, "width"));
        const auto height = smallNumber(field(*fields, "height"));
        if (x && y && width && height && *width > 0 && *height > 0) {
            settings.region = escl::ScanRegion{*x, *y, *width, *height};
        }
    }
    settings.yResolution = settings.xResolution;
    // Pages are images the browser shows; a PDF is made of them when it is taken away. Black and
    // white goes losslessly.
    settings.documentFormat =
        field(*fields, "format") == "png" || settings.colorMode == escl::ColorMode::BlackAndWhite1
            ? "image/png"
            : "image/jpeg";
    const std::string conflict = escl::settingsConflict(source, settings);
    if (!conflict.empty()) {
        return failure(409, "settings", conflict);
    }
    collectScan(session);
    if (session.scan) {
        return failure(409, "scanning", "a scan of this browser is under way");
    }
    if (purpose == "add" && session.pages.size() >= kMaxPages) {
        return failure(409, "full", "the document has as many pages as it can take");
    }
    if (!claim_.take(ScannerUser::EsclJob)) {
        return failure(503, "busy", "the scanner is in use");
    }
    if (purpose == "new") {
        std::error_code ignored;
        for (const WebPage& page : session.pages) {
            std::filesystem::remove(page.file, ignored);
        }
        session.pages.clear();
    }
    const std::string id = randomHex(16);
    writeLog("Web job " + id + " from " + request.peer + " on " + device->name + ": " +
             (preview ? "preview, " : "") + escl::describeSettings(settings));
    auto job = std::make_shared<escl::EsclJob>(
        id, *device, settings, scanner_, claim_, session.folder,
        [this](std::string_view text) { writeLog(text); }, "Web job");
    if (!job->started()) {
        return failure(500, "failed", "the scanner could not be opened");
    }
    const bool png = settings.documentFormat == "image/png";
    const double raw = static_cast<double>(job->pixelWidth()) * job->pixelHeight() *
                       channelsOf(settings.colorMode);
    const auto expected = static_cast<std::uint64_t>(raw * (png ? pngRatio_ : jpegRatio_)) + 1;
    const std::size_t room = preview ? 1 : kMaxPages - session.pages.size();
    session.scan =
        std::make_unique<WebScan>(job, session.folder, "page-" + std::to_string(++session.scans),
                                  settings.xResolution, expected, room);
    session.scanIsPreview = preview;
    return json(202, "{\"width\":" + std::to_string(job->pixelWidth()) +
                         ",\"height\":" + std::to_string(job->pixelHeight()) + "}");
}

void WebService::collectScan(WebSession& session) {
    if (!session.scan || session.scan->progress().state == WebScan::State::Scanning) {
        return;
    }
    std::vector<WebPage> pages = session.scan->takePages();
    for (const WebPage& page : pages) {
        // How well the page compressed tells the next scan's progress how far it has come.
        std::error_code error;
        const auto bytes = std::filesystem::file_size(page.file, error);
        const double raw = static_cast<double>(page.width) * page.height *
                           (page.contentType == "image/png" ? 1 : 3);
        if (!error && raw > 0) {
            (page.contentType == "image/png" ? pngRatio_ : jpegRatio_) =
                std::clamp(static_cast<double>(bytes) / raw, 0.001, 1.0);
        }
    }
    if (session.scanIsPreview) {
        if (!pages.empty()) {
            if (session.preview) {
                std::error_code ignored;
                std::filesystem::remove(session.preview->file, ignored);
            }
            session.preview = pages.front();
        }
    } else {
        session.pages.insert(session.pages.end(), pages.begin(), pages.end());
    }
    session.lastScanState = session.scan->progress().state;
    session.scan.reset();
}

http::HttpResponse WebService::scanProgress(WebSession& session) {
    std::string state = "idle";
    std::uint64_t bytes = 0;
    std::uint64_t expected = 0;
    std::size_t pagesDone = 0;
    if (session.scan) {
        const WebScan::Progress progress = session.scan->progress();
        bytes = progress.bytes;
        expected = progress.expectedBytes;
        pagesDone = progress.pagesDone;
    }
    collectScan(session);
    if (session.scan) {
        state = "scanning";
    } else if (session.lastScanState) {
        switch (*session.lastScanState) {
            case WebScan::State::Done:
            case WebScan::State::Scanning:
                state = "done";
                break;
            case WebScan::State::Empty:
                state = "empty";
                break;
            case WebScan::State::Failed:
                state = "failed";
                break;
        }
    }
    return json(200, "{\"state\":" + jsonQuoted(state) + ",\"preview\":" +
                         jsonBool(session.scanIsPreview) + ",\"bytes\":" + std::to_string(bytes) +
                         ",\"expected\":" + std::to_string(expected) +
                         ",\"pagesDone\":" + std::to_string(pagesDone) +
                         ",\"pages\":" + pagesJson(session.pages) + "}");
}

http::HttpResponse WebService::pageFile(WebSession& session, const std::string& which) {
    collectScan(session);
    const auto number = smallNumber(which);
    if (!number || *number < 1 || static_cast<std::size_t>(*number) > session.pages.size()) {
        return failure(404, "none", "no such page");
    }
    return fileAnswer(session.pages[*number - 1]);
}

http::HttpResponse WebService::deletePages(WebSession& session, const std::string& which) {
    collectScan(session);
    std::error_code ignored;
    if (which.empty()) {
        for (const WebPage& page : session.pages) {
            std::filesystem::remove(page.file, ignored);
        }
        session.pages.clear();
        return json(200, "{\"pages\":[]}");
    }
    const auto number = smallNumber(which);
    if (!number || *number < 1 || static_cast<std::size_t>(*number) > session.pages.size()) {
        return failure(404, "none", "no such page");
    }
    std::filesystem::remove(session.pages[*number - 1].file, ignored);
    session.pages.erase(session.pages.begin() + (*number - 1));
    return json(200, "{\"pages\":" + pagesJson(session.pages) + "}");
}

http::HttpResponse WebService::document(WebSession& session, const http::HttpRequest& request) {
    collectScan(session);
    if (session.pages.empty()) {
        return failure(404, "none", "the document has no pages");
    }
    const std::size_t query = request.target.find('?');
    const auto fields = parseFormFields(query == std::string::npos
                                            ? std::string_view()
                                            : std::string_view(request.target).substr(query + 1));
    const std::string format = fields ? field(*fields, "format") : std::string();
    http::HttpResponse response;
    if (format == "pdf") {
        const std::filesystem::path file =
            session.folder / ("document-" + std::to_string(++session.scans) + ".pdf");
        try {
            writeDocumentPdf(session.pages, file);
        } catch (const std::exception& error) {
            writeLog("A web document could not be written: " + std::string(error.what()));
            return failure(500, "failed", "the document could not be written");
        }
        response.contentType = "application/pdf";
        response.file = file;
        response.headers.emplace_back("Content-Disposition", "attachment; filename=\"scan.pdf\"");
        response.afterSent = [file](bool) {
            std::error_code ignored;
            std::filesystem::remove(file, ignored);
        };
    } else {
        const WebPage& page = session.pages.back();
        response.contentType = page.contentType;
        response.file = page.file;
        response.headers.emplace_back("Content-Disposition",
                                      page.contentType == "image/png"
                                          ? "attachment; filename=\"scan.png\""
                                          : "attachment; filename=\"scan.jpg\"");
    }
    writeLog("Web document of " + std::to_string(format == "pdf" ? session.pages.size() : 1) +
             (format == "pdf" ? " pages as PDF" : " page as image") + " taken by " + request.peer);
    return guarded(std::move(response));
}

bool WebService::sameOrigin(const http::HttpRequest& request) const {
    const std::string origin = request.header("Origin");
    if (origin.empty()) {
        // Browsers send it with every request that changes something; other clients need the
        // token all the same.
        return true;
    }
    return origin == std::string(request.secure ? "https://" : "http://") + request.header("Host");
}

void WebService::dropIdleSessions() {
    sessions_.dropIdle();
}

void WebService::stop() {
    sessions_.dropAll();
}

void WebService::writeLog(std::string_view text) {
    if (log_) {
        log_(text);
    }
}

}  // namespace norvane::server::web
