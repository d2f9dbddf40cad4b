// The web page's document: its pages, one by one or as a PDF to take away, and the editing of
// them (deleting, turning, moving).
#include <algorithm>
#include <ctime>
#include <exception>
#include <system_error>

#include "server/web/form_fields.h"
#include "server/web/page_ids.h"
#include "server/web/turned_image.h"
#include "server/web/web_answers.h"
#include "server/web/web_document.h"
#include "server/web/web_service.h"

namespace norvane::server::web {

namespace {

// What a document takes beyond its pages' images, for each page and for the whole.
constexpr std::uint64_t kDocumentOverhead = 4096;

// The name a download is saved under: the date and time it was taken, as the destinations name
// their files ("scan-20270104-182644.pdf").
std::string downloadName(std::string_view extension) {
    // localtime_r fills a struct of this call's own, so downloads answered at the same time do not
    // share a buffer as they would with localtime.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    // The stamp takes 20 characters ("scan-" and 15 of date and time) and its terminator, so 32
    // hold it; a longer pattern needs the size checked again.
    char stamp[32] = {};
    std::strftime(stamp, sizeof stamp, "scan-%Y%m%d-%H%M%S", &local);
    return std::string(stamp) + std::string(extension);
}

// The value that has a browser save the answer instead of showing it, such as attachment;
// filename="scan-20270104-182644.pdf". The name is quoted without escaping, so an extension passed
// in must hold no quote.
std::string attachment(std::string_view extension) {
    return "attachment; filename=\"" + downloadName(extension) + "\"";
}

// The document, sent as it is written: chunked while it grows, whole with its length after.
http::HttpResponse documentAnswer(const std::shared_ptr<http::GrowingFile>& file) {
    http::HttpResponse response;
    response.contentType = "application/pdf";
    response.growingFile = file;
    response.headers.emplace_back("Content-Disposition", attachment(".pdf"));
    return response;
}

// Text that is no page id and an id the session does not have both give pages.end(), so callers
// need one check. The iterator lasts only until the vector changes.
std::vector<WebPage>::iterator pageWithId(std::vector<WebPage>& pages, std::string_view text) {
    const std::optional<std::uint64_t> id = pageIdOf(text);
    return id ? std::find_if(pages.begin(), pages.end(),
                             [&](const WebPage& page) { return page.id == *id; })
              : pages.end();
}

// The copy of a page turned for taking it away as an image, by the turn it shows.
std::filesystem::path turnedCopyOf(const WebSession& session, const WebPage& page, int turns) {
    // Page id 7 turned once, scanned to a .jpg, gives turned-7-1.jpg. With the turn in the name, a
    // page turned again gets another copy instead of the one made for its former turn.
    return session.folder / ("turned-" + std::to_string(page.id) + "-" + std::to_string(turns) +
                             page.file.extension().string());
}

// Removes the page's file and its turned copies.
void removePageFiles(const WebSession& session, const WebPage& page) {
    // Errors are dropped because a missing file is the usual case: a turned copy exists only if
    // that turn was once taken away as an image.
    std::error_code ignored;
    std::filesystem::remove(page.file, ignored);
    for (int turns = 1; turns < 4; ++turns) {
        std::filesystem::remove(turnedCopyOf(session, page, turns), ignored);
    }
}

// The answer to an edit that went through: the whole list as it now stands, so the browser need
// not work out the change itself.
http::HttpResponse pagesAnswer(const WebSession& session) {
    return json(200, {{"pages", pagesJson(session.pages)}});
}

}  // namespace

// Routes what follows the pages' path: nothing (DELETE empties the document), "/order", "/<id>" or
// "/<id>/turn". A known id with an unknown action or method ends at the last 404.
http::HttpResponse WebService::pages(WebSession& session, const http::HttpRequest& request,
                                     std::string_view which) {
    // Comes before the lookup below: collecting a finished scan inserts into session.pages, which
    // would leave an iterator found earlier dangling.
    collectScan(session);
    if (which.empty()) {
        return request.method == "DELETE" ? deletePages(session, {})
                                          : failure(404, "route", "no such route");
    }
    if (!which.starts_with('/')) {
        return failure(404, "route", "no such route");
    }
    which.remove_prefix(1);
    if (which == "order" && request.method == "POST") {
        return orderPages(session, request);
    }
    // "7/turn" splits into id "7" and action "turn". Without a slash the whole text is the id and
    // the action is empty, and "7/" comes out the same way.
    const std::size_t slash = which.find('/');
    const std::string_view id = which.substr(0, slash);
    const std::string_view action =
        slash == std::string_view::npos ? std::string_view() : which.substr(slash + 1);
    const auto page = pageWithId(session.pages, id);
    if (page == session.pages.end()) {
        return failure(404, "none", "no such page");
    }
    if (action.empty() && request.method == "GET") {
        return fileAnswer(*page);
    }
    if (action.empty() && request.method == "DELETE") {
        return deletePages(session, id);
    }
    if (action == "turn" && request.method == "POST") {
        const auto fields = parseFormFields(request.body);
        // A malformed form and a value that is no number both end as an empty optional, so the one
        // check below refuses them together with numbers out of range.
        const auto quarters = fields ? smallNumber(field(*fields, "quarters")) : std::nullopt;
        if (!quarters || *quarters < 1 || *quarters > 3) {
            return failure(400, "settings", "quarters must be 1, 2 or 3");
        }
        // A page at 3 turned by 2 more comes to 5 % 4 = 1. The result stays within 0 to 3, which
        // the names of the turned copies and their removal count on; the page's file is not
        // touched.
        page->quarterTurns = (page->quarterTurns + *quarters) % 4;
        // Each change to the pages raises the version; pdfDocument compares it with the one its
        // PDF was made from. An edit that left it out would have the old PDF handed out again.
        ++session.pagesVersion;
        return pagesAnswer(session);
    }
    return failure(404, "route", "no such route");
}

// Deletes one page by its id, or the whole document when `which` is empty, as startScan asks for a
// new document. A caller with an id must therefore make sure it is not empty.
http::HttpResponse WebService::deletePages(WebSession& session, std::string_view which) {
    if (which.empty()) {
        // The files go first, as their paths are known only from the list that is cleared next.
        for (const WebPage& page : session.pages) {
            removePageFiles(session, page);
        }
        session.pages.clear();
        ++session.pagesVersion;
        return pagesAnswer(session);
    }
    const auto page = pageWithId(session.pages, which);
    if (page == session.pages.end()) {
        return failure(404, "none", "no such page");
    }
    // Uses the page the iterator points to, so it must come before erase, which invalidates it.
    removePageFiles(session, *page);
    session.pages.erase(page);
    ++session.pagesVersion;
    return pagesAnswer(session);
}

// Builds the new order beside the old one and swaps it in only when it is complete; otherwise the
// session's list stays as it was and goes back with a 409.
http::HttpResponse WebService::orderPages(WebSession& session, const http::HttpRequest& request) {
    const auto fields = parseFormFields(request.body);
    if (!fields) {
        return failure(400, "settings", "malformed form");
    }
    // The order the browser saw, every page once: an order made before a page came or went
    // would lose it or bring it back, so the browser is shown the pages as they are.
    const auto ids = pageIdList(field(*fields, "ids"), session.pages.size());
    std::vector<WebPage> ordered;
    // An id list that could not be read counts as an empty one, so for a document with pages it
    // fails the size check below instead of having an answer of its own.
    for (const std::uint64_t id : ids ? *ids : std::vector<std::uint64_t>()) {
        const auto page =
            std::find_if(session.pages.begin(), session.pages.end(),
                         [&](const WebPage& candidate) { return candidate.id == id; });
        // One unknown id ends the loop early. With pages 1 and 2 and the order 1, 9 only page 1 is
        // gathered, and 1 against 2 gives the 409.
        if (page == session.pages.end()) {
            break;
        }
        // Copied, not moved: the session's own pages must still be whole if the order is refused.
        ordered.push_back(*page);
    }
    if (ordered.size() != session.pages.size()) {
        return json(409, {{"error", "changed"},
                          {"detail", "the document changed meanwhile"},
                          {"pages", pagesJson(session.pages)}});
    }
    session.pages = std::move(ordered);
    ++session.pagesVersion;
    return pagesAnswer(session);
}

// Answers with the document as a PDF or with one page as an image, by the query's fields. A
// malformed query counts as one without fields, so it gives the last page's image.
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
        response = pdfDocument(session);
        // A failure goes back at once, so the log below names only documents that were really
        // handed out.
        if (response.status != 200) {
            return response;
        }
    } else {
        // One page as its image: the one asked for, else the last.
        const std::string wanted = fields ? field(*fields, "page") : std::string();
        // end() - 1 is a valid page here because an empty document was refused above.
        const auto page =
            wanted.empty() ? session.pages.end() - 1 : pageWithId(session.pages, wanted);
        if (page == session.pages.end()) {
            return failure(404, "none", "no such page");
        }
        response = pageImage(session, *page);
        if (response.status != 200) {
            return response;
        }
    }
    writeLog("Web document of " + std::to_string(format == "pdf" ? session.pages.size() : 1) +
             (format == "pdf" ? " pages as PDF" : " page as image") + " taken by " + request.peer);
    return guarded(std::move(response));
}

// A page that is not turned goes out as its scanned file. A turned one goes out as a copy made on
// first request and kept in the session's folder for the next.
http::HttpResponse WebService::pageImage(WebSession& session, const WebPage& page) {
    http::HttpResponse response;
    response.contentType = page.contentType;
    response.file = page.file;
    if (page.quarterTurns != 0) {
        const std::filesystem::path turned = turnedCopyOf(session, page, page.quarterTurns);
        std::error_code error;
        if (!std::filesystem::exists(turned, error)) {
            // The scanned file's size stands in for that of the copy, which is not known yet. If
            // it cannot be read, room is asked for 0 bytes.
            const auto size = std::filesystem::file_size(page.file, error);
            if (!roomFor(session.owner, error ? 0 : size)) {
                writeLog("A turned web page was refused: no room is left for it");
                return failure(507, "room", "no room is left on the server for the page");
            }
            try {
                writeTurnedImage(page, turned);
            } catch (const std::exception& failed) {
                writeLog("A web page could not be turned: " + std::string(failed.what()));
                return failure(500, "failed", "the page could not be turned");
            }
        }
        response.file = turned;
    }
    response.headers.emplace_back("Content-Disposition",
                                  attachment(page.contentType == "image/png" ? ".png" : ".jpg"));
    return response;
}

// Hands out the session's PDF, starting to make it if there is none for the pages as they are. It
// does not wait: the answer carries a file that a task of builds_ may still be writing.
http::HttpResponse WebService::pdfDocument(WebSession& session) {
    // A file still being written counts as well, so a second download joins the first one's work.
    // A failed one is passed over and made anew.
    if (session.document && session.document->pagesVersion == session.pagesVersion &&
        session.document->file->state() != http::GrowingFile::State::Failed) {
        return documentAnswer(session.document->file);
    }
    if (session.document) {
        // One document a session: one made of pages that changed since is cut and goes.
        session.document->file->withdraw();
        std::error_code ignored;
        std::filesystem::remove(session.document->file->path(), ignored);
        session.document.reset();
    }
    // A document holds its pages' images as they are, and a little more.
    std::uint64_t bytes = kDocumentOverhead;
    for (const WebPage& page : session.pages) {
        std::error_code error;
        const auto size = std::filesystem::file_size(page.file, error);
        // The overhead belongs to the readable branch only: a page whose size cannot be read adds
        // 0. Three pages of 100000 bytes come to 4096 + 3 * 104096 = 316384.
        bytes += error ? 0 : size + kDocumentOverhead;
    }
    if (!roomFor(session.owner, bytes)) {
        writeLog("A web document was refused: no room is left for it");
        return failure(507, "room", "no room is left on the server for the document");
    }
    // The counter is the one startScan numbers its pages' files with. It only rises, so a new
    // document does not take the path of one withdrawn while its task is still running.
    auto file = std::make_shared<http::GrowingFile>(
        session.folder / ("document-" + std::to_string(++session.scans) + ".pdf"));
    // The task has its own copy of the pages and its own share of the file, so later edits of the
    // session do not reach it. It uses the service through `this`, which must outlive it.
    const bool taken = builds_.submit([file, pages = session.pages, this](bool run) {
        // Called with false, the task makes nothing, but it must still fail the file, or a reader
        // would wait for bytes that do not come.
        if (!run) {
            file->fail();
            return;
        }
        try {
            // A document withdrawn while it is made (its pages changed) stops there.
            writeDocumentPdf(pages, file->path(),
                             [&file] { return file->state() != http::GrowingFile::State::Failed; });
            file->complete();
        } catch (const std::exception& error) {
            // Marks the file so that the next request does not reuse it; the exception ends here
            // and does not reach the thread that runs the task.
            file->fail();
            writeLog("A web document could not be written: " + std::string(error.what()));
        }
    });
    // The session keeps no document when the task was not accepted, so the next request starts
    // afresh.
    if (!taken) {
        return failure(503, "busy", "many documents are being made: try again in a moment");
    }
    session.document = WebSession::Document{file, session.pagesVersion};
    return documentAnswer(file);
}

}  // namespace norvane::server::web
