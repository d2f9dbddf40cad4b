// The web page's document: its pages, one by one or as a PDF to take away.
#include <exception>
#include <system_error>

#include "server/web/form_fields.h"
#include "server/web/web_answers.h"
#include "server/web/web_document.h"
#include "server/web/web_service.h"

namespace norvane::server::web {

namespace {

// What a document takes beyond its pages' images, for each page and for the whole.
constexpr std::uint64_t kDocumentOverhead = 4096;

// The document, sent as it is written: chunked while it grows, whole with its length after.
http::HttpResponse documentAnswer(const std::shared_ptr<http::GrowingFile>& file) {
    http::HttpResponse response;
    response.contentType = "application/pdf";
    response.growingFile = file;
    response.headers.emplace_back("Content-Disposition", "attachment; filename=\"scan.pdf\"");
    return response;
}

}  // namespace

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
        ++session.pagesVersion;
        return json(200, "{\"pages\":[]}");
    }
    const auto number = smallNumber(which);
    if (!number || *number < 1 || static_cast<std::size_t>(*number) > session.pages.size()) {
        return failure(404, "none", "no such page");
    }
    std::filesystem::remove(session.pages[*number - 1].file, ignored);
    session.pages.erase(session.pages.begin() + (*number - 1));
    ++session.pagesVersion;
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
        response = pdfDocument(session);
        if (response.status != 200) {
            return response;
        }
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

http::HttpResponse WebService::pdfDocument(WebSession& session) {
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
        bytes += error ? 0 : size + kDocumentOverhead;
    }
    if (!roomFor(session.owner, bytes)) {
        writeLog("A web document was refused: no room is left for it");
        return failure(507, "room", "no room is left on the server for the document");
    }
    auto file = std::make_shared<http::GrowingFile>(
        session.folder / ("document-" + std::to_string(++session.scans) + ".pdf"));
    const bool taken = builds_.submit([file, pages = session.pages, this](bool run) {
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
            file->fail();
            writeLog("A web document could not be written: " + std::string(error.what()));
        }
    });
    if (!taken) {
        return failure(503, "busy", "many documents are being made: try again in a moment");
    }
    session.document = WebSession::Document{file, session.pagesVersion};
    return documentAnswer(file);
}

}  // namespace norvane::server::web
