// The web page's document: its pages, one by one or as a PDF to take away.
#include <exception>
#include <system_error>

#include "server/web/form_fields.h"
#include "server/web/web_answers.h"
#include "server/web/web_document.h"
#include "server/web/web_service.h"

namespace norvane::server::web {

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

}  // namespace norvane::server::web
