// The web page's scans: starting one, its progress, and what it made.
#include <algorithm>
#include <map>
#include <system_error>

#include "server/documents/ocr_languages.h"
#include "server/scanning/settings_fit.h"
#include "server/web/form_fields.h"
#include "server/web/web_answers.h"
#include "server/web/web_service.h"

namespace norvane::server::web {

namespace {

using scanning::ColorMode;

// The lowest resolution a preview takes, where the device goes that low: enough to place an area.
constexpr std::int32_t kPreviewDpi = 50;

// Only these exact names are known; anything else gives no mode, and startScan answers 400.
std::optional<ColorMode> modeOf(const std::string& name) {
    if (name == "color") {
        return ColorMode::RGB24;
    }
    if (name == "gray") {
        return ColorMode::Grayscale8;
    }
    if (name == "bw") {
        return ColorMode::BlackAndWhite1;
    }
    return std::nullopt;
}

// Bytes a pixel counts for in the size estimate. Black and white counts a whole byte too, not a
// bit.
int channelsOf(ColorMode mode) {
    return mode == ColorMode::RGB24 ? 3 : 1;
}

// Pixels along a side of `threeHundredths` of an inch at `dpi`, as the page job counts them.
double pixelsAlong(double threeHundredths, std::int32_t dpi) {
    // A side of 2550, which is 8.5 inches, has 2550 * 50 / 300 = 425 pixels at 50 dpi. The lower
    // bound of 1 keeps a tiny area from coming to nothing.
    return std::max(1.0, threeHundredths * dpi / 300);
}

// Only the value "1" means yes; "true" or "on" count as not asked.
bool asked(const std::map<std::string, std::string>& fields, const std::string& name) {
    return field(fields, name) == "1";
}

// What the browser asks to be done to the scan's pages; nothing, with `refused` saying why, when
// it asks for what the server does not offer.
std::optional<scanning::PageJobDocuments> documentsAsked(
    const std::map<std::string, std::string>& fields, const std::shared_ptr<DocumentStage>& stage,
    bool feeder, std::string& refused) {
    scanning::PageJobDocuments documents;
    documents.stage = stage;
    documents.keepWords = true;
    PageTreatment& treatment = documents.asked;
    treatment.searchable = asked(fields, "searchable");
    treatment.straighten = asked(fields, "straighten");
    treatment.crop = asked(fields, "crop");
    treatment.orient = asked(fields, "orient");
    const std::string language = field(fields, "language");
    // Both "auto" and no language leave the treatment's language empty, so neither counts as a
    // treatment asked for below.
    if (!language.empty() && language != "auto") {
        treatment.language = language;
    }
    documents.leaveOutBlank = asked(fields, "skipBlank");
    // Leaving out blank sheets is not counted here, so it can be asked for on a server without a
    // document stage.
    const bool anything = treatment.searchable || treatment.straighten || treatment.crop ||
                          treatment.orient || !treatment.language.empty();
    // This check must stay first: searchable and orient make `anything` true, so the branches
    // below that read stage->settings() for them are reached only with a stage.
    if (anything && !stage) {
        refused = "the server does not treat documents";
    } else if (!language.empty() && language != "auto" && language != "eng" && language != "rus" &&
               language != "eng+rus") {
        // Compared as written, so "rus+eng" is refused although "eng+rus" is taken.
        refused = "language must be auto, eng, rus or eng+rus";
    } else if (stage && !treatment.language.empty() &&
               !languagesInstalled(treatment.language, stage->settings().languages)) {
        refused = "the recognition data for " + treatment.language + " is not installed";
    } else if (treatment.searchable && stage->settings().languages.empty()) {
        refused = "no text recognition data is installed";
    } else if (treatment.orient && !stage->settings().scriptDetection) {
        refused = "pages cannot be turned upright: script detection data is not installed";
    } else if (documents.leaveOutBlank && !feeder) {
        refused = "blank pages are left out of feeder scans only";
    }
    // Relies on `refused` being empty on entry; a text left from before would refuse the request.
    if (!refused.empty()) {
        return std::nullopt;
    }
    return documents;
}

}  // namespace

// Starts a scan for the session in a fixed order: the form against the scanner, the session's own
// state, the room on disk, and the claim on the scanner. Only then are a document's old pages
// deleted, so a request refused on the way leaves them in place.
http::HttpResponse WebService::startScan(WebSession& session, const http::HttpRequest& request) {
    const auto fields = parseFormFields(request.body);
    if (!fields) {
        return failure(400, "settings", "malformed form");
    }
    std::optional<scanning::ServedDevice> device;
    for (scanning::ServedDevice& listed : devices_()) {
        if (listed.uuid == field(*fields, "scanner")) {
            device = std::move(listed);
        }
    }
    if (!device) {
        return failure(404, "no-scanner", "no such scanner");
    }
    const SourceDescription& source = device->description;
    // A preview is kept beside the document, "new" empties the document before its pages come, and
    // "add" puts them after those already there.
    const std::string purpose = field(*fields, "purpose");
    if (purpose != "preview" && purpose != "new" && purpose != "add") {
        return failure(400, "settings", "purpose must be preview, new or add");
    }
    const bool preview = purpose == "preview";
    scanning::ScanSettings settings;
    if (preview) {
        if (!source.flatbed) {
            return failure(409, "settings", "a preview needs a flatbed");
        }
        // The lowest resolution from the preview's on, else the device's lowest.
        const auto& dpis = source.resolutions;
        // lower_bound needs the resolutions in ascending order. From 75, 150, 300 it picks 75;
        // from 20, 30, where none reaches 50, back() gives 30. An empty list gives 0.
        const auto low = std::lower_bound(dpis.begin(), dpis.end(), kPreviewDpi);
        settings.xResolution = dpis.empty() ? 0 : low != dpis.end() ? *low : dpis.back();
        const auto& types = source.pixelTypes;
        settings.colorMode = std::find(types.begin(), types.end(), kPixelRgb) != types.end()
                                 ? ColorMode::RGB24
                                 : ColorMode::Grayscale8;
    } else {
        const auto mode = modeOf(field(*fields, "mode"));
        // Neither has a default here, unlike the source, where anything but "feeder" means the
        // platen.
        const auto dpi = smallNumber(field(*fields, "resolution"));
        if (!mode || !dpi) {
            return failure(400, "settings", "mode or resolution missing");
        }
        settings.colorMode = *mode;
        settings.xResolution = *dpi;
        settings.source = field(*fields, "source") == "feeder" ? scanning::InputSource::Feeder
                                                               : scanning::InputSource::Platen;
        settings.duplex = field(*fields, "duplex") == "1";
        const auto x = smallNumber(field(*fields, "x"));
        const auto y = smallNumber(field(*fields, "y"));
        const auto width = smallNumber(field(*fields, "width"));
        const auto height = smallNumber(field(*fields, "height"));
        // An incomplete area, or one without width or height, is no error: the region stays unset
        // and the estimate below counts the whole source. The sides are in 300ths of an inch, so
        // 2550 by 3300 is 8.5 by 11 inches.
        if (x && y && width && height && *width > 0 && *height > 0) {
            settings.region = scanning::ScanRegion{*x, *y, *width, *height};
        }
    }
    settings.yResolution = settings.xResolution;
    // Pages are images the browser shows; a PDF is made of them when it is taken away. Black and
    // white goes losslessly.
    settings.documentFormat =
        field(*fields, "format") == "png" || settings.colorMode == ColorMode::BlackAndWhite1
            ? "image/png"
            : "image/jpeg";
    // An empty text means the settings fit the device. It is asked before the scanner is claimed,
    // so settings that do not fit cost other users nothing.
    const std::string conflict = scanning::settingsConflict(source, settings);
    if (!conflict.empty()) {
        return failure(409, "settings", conflict);
    }
    std::string refused;
    std::optional<scanning::PageJobDocuments> documents;
    if (preview) {
        // A preview only places an area: it is the scan as the device gives it.
        documents.emplace();
    } else {
        documents = documentsAsked(*fields, documents_,
                                   settings.source == scanning::InputSource::Feeder, refused);
        if (!documents) {
            return failure(409, "settings", refused);
        }
    }
    // A scan that has ended stays in the session until it is collected. After this call
    // session.scan is set only if one is still running, and the page limit below counts the ended
    // one's pages.
    collectScan(session);
    if (session.scan) {
        return failure(409, "scanning", "a scan of this browser is under way");
    }
    // Only "add" can meet a full document: "new" empties it first and a preview does not go into
    // it.
    if (purpose == "add" && session.pages.size() >= kMaxPages) {
        return failure(409, "full", "the document has as many pages as it can take");
    }
    // The room the page may take, asked for before the scanner is: a page of the area at this
    // resolution, compressed as the last pages were, twice over for a page that compresses less.
    const bool png = settings.documentFormat == "image/png";
    // Pixels of the page: the region is already in 300ths of an inch, while the source's sides are
    // in inches and are multiplied by 300 first.
    const double area = settings.region
                            ? pixelsAlong(settings.region->width, settings.xResolution) *
                                  pixelsAlong(settings.region->height, settings.xResolution)
                            : pixelsAlong(source.width * 300, settings.xResolution) *
                                  pixelsAlong(source.height * 300, settings.xResolution);
    // 8.5 by 11 inches in colour at 300 dpi is 2550 * 3300 * 3 = 25245000 bytes; at a ratio of 0.1
    // that gives 2524501, and twice as much is asked for. The 1 added keeps the expected size
    // above zero.
    const auto expected = static_cast<std::uint64_t>(area * channelsOf(settings.colorMode) *
                                                     (png ? pngRatio_ : jpegRatio_)) +
                          1;
    // A copy, because the room check handed to the scan runs on the scan's thread and must not
    // reach into the session.
    const std::string owner = session.owner;
    if (!roomFor(owner, 2 * expected)) {
        writeLog("Web job from " + request.peer + " refused: no room is left for its pages");
        return failure(507, "room", "no room is left on the server for more pages");
    }
    const std::string id = randomHex(16);
    // Taken after the checks that can refuse the request by themselves, so that none of them has
    // to give the scanner back.
    if (!claim_.take(ScannerUser::WebScan, "web scan " + id + " of session " + session.traceName() +
                                               " for " + request.peer)) {
        return failure(503, "busy", "the scanner is in use");
    }
    // Waits for the claim: were it done earlier, a busy scanner would cost the user the old
    // document without giving a new one.
    if (purpose == "new") {
        deletePages(session, {});
    }
    writeLog("Web job " + id + " from " + request.peer + " on " + device->name + ": " +
             (preview ? "preview, " : "") + scanning::describeSettings(settings));
    // A preview is not passed on to copies_, as it is not a page of the document.
    auto job = std::make_shared<scanning::PageJob>(
        id, *device, settings, scanner_, claim_, session.folder,
        [this](std::string_view text) { writeLog(text); }, "Web job", std::move(*documents),
        copies_ && !preview ? copies_(device->name, "the web page at " + request.peer) : nullptr);
    if (!job->started()) {
        return failure(500, "failed", "the scanner could not be opened");
    }
    // Counted after the deletion above, so a new document has the full kMaxPages before it.
    const std::size_t pagesLeft = preview ? 1 : kMaxPages - session.pages.size();
    // Raising the counter gives this scan a prefix of its own, so its first page does not replace
    // the file of an earlier scan's first page.
    session.scan = std::make_unique<WebScan>(
        job, session.folder, "page-" + std::to_string(++session.scans), settings.xResolution,
        expected, pagesLeft, [this, owner](std::uint64_t bytes) { return roomFor(owner, bytes); });
    session.scanIsPreview = preview;
    // The answer is 202 because the scan has only begun; the browser follows it through
    // scanProgress.
    return json(202, {{"width", job->pixelWidth()}, {"height", job->pixelHeight()}});
}

// Moves what an ended scan made into the session and drops the scan. With no scan, or one still
// running, it does nothing, so each request that needs the current pages can call it first.
void WebService::collectScan(WebSession& session) {
    if (!session.scan || session.scan->progress().state == WebScan::State::Scanning) {
        return;
    }
    // Must come before the reset below: the scan's destructor removes the files of pages it still
    // holds.
    std::vector<WebPage> pages = session.scan->takePages();
    for (WebPage& page : pages) {
        // Ids are the document's: a preview takes none.
        page.id = session.scanIsPreview ? 0 : session.nextPageId++;
        // How well the page compressed tells the next scan's progress how far it has come.
        std::error_code error;
        const auto bytes = std::filesystem::file_size(page.file, error);
        // A JPEG of 2550 by 3300 counts 25245000 raw bytes, so a file of 1262250 sets jpegRatio_
        // to 0.05. The ratios belong to the service, so one session's pages shape the estimates of
        // the others.
        const double raw = static_cast<double>(page.width) * page.height *
                           (page.contentType == "image/png" ? 1 : 3);
        // Pages without a readable size or without pixels leave the ratio alone, which also avoids
        // a division by zero. The lower bound keeps one almost blank page from making the next
        // estimate vanish.
        if (!error && raw > 0) {
            (page.contentType == "image/png" ? pngRatio_ : jpegRatio_) =
                std::clamp(static_cast<double>(bytes) / raw, 0.001, 1.0);
        }
    }
    if (session.scanIsPreview) {
        // A preview that gave no page leaves the former one in place, file included.
        if (!pages.empty()) {
            if (session.preview) {
                std::error_code ignored;
                std::filesystem::remove(session.preview->file, ignored);
            }
            session.preview = pages.front();
        }
    } else if (!pages.empty()) {
        session.pages.insert(session.pages.end(), pages.begin(), pages.end());
        // Raised only when pages came, so a scan without any does not make a finished PDF be built
        // again.
        ++session.pagesVersion;
    }
    session.lastScanPages = session.scanIsPreview ? 0 : pages.size();
    // Read while the scan still exists; after the reset these copies are what scanProgress reports
    // from.
    const WebScan::Progress progress = session.scan->progress();
    session.lastScanState = progress.state;
    session.lastLeftOut = progress.leftOut;
    session.scan.reset();
}

// Reports the running scan, or how the last one ended, with the pages as they are now. The last
// state is kept, so later requests get the same answer until another scan is collected.
http::HttpResponse WebService::scanProgress(WebSession& session) {
    std::string state = "idle";
    std::uint64_t bytes = 0;
    std::uint64_t expected = 0;
    std::size_t pagesDone = 0;
    std::vector<scanning::LeftOutSheet> leftOut;
    // Read before collecting, which drops an ended scan: the request that finds the end can still
    // report that scan's bytes and pages.
    if (session.scan) {
        const WebScan::Progress progress = session.scan->progress();
        bytes = progress.bytes;
        expected = progress.expectedBytes;
        pagesDone = progress.pagesDone;
        leftOut = progress.leftOut;
    }
    collectScan(session);
    // The scan may have ended after the reading above, so the list kept at collection replaces it.
    if (!session.scan) {
        leftOut = session.lastLeftOut;
    }
    Json sheets = Json::array();
    for (const scanning::LeftOutSheet& sheet : leftOut) {
        sheets.push_back({{"sheet", sheet.sheet}, {"reason", sheet.reason}});
    }
    if (session.scan) {
        state = "scanning";
    } else if (session.lastScanState) {
        // These words are what the browser gets and differ from the trace's: NoRoom is "room" here
        // and "no room" in webScanStateName.
        switch (*session.lastScanState) {
            case WebScan::State::Done:
            // collectScan stores no state while a scan is running, so this case only completes the
            // switch.
            case WebScan::State::Scanning:
                state = "done";
                break;
            case WebScan::State::Empty:
                state = "empty";
                break;
            case WebScan::State::Failed:
                state = "failed";
                break;
            case WebScan::State::NoRoom:
                state = "room";
                break;
        }
    }
    // "added" counts the pages of the last scan collected, 0 for a preview; while another scan
    // runs it still tells of the one before.
    return json(200, {{"state", state},
                      {"preview", session.scanIsPreview},
                      {"bytes", bytes},
                      {"expected", expected},
                      {"pagesDone", pagesDone},
                      {"added", session.lastScanPages},
                      {"leftOut", sheets},
                      {"pages", pagesJson(session.pages)}});
}

}  // namespace norvane::server::web
