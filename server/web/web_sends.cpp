// "Send to ...": the browser's document handed over to one of the administrator's destinations.
#include <exception>
#include <filesystem>
#include <system_error>
#include <vector>

#include "server/web/form_fields.h"
#include "server/web/turned_image.h"
#include "server/web/web_answers.h"
#include "server/web/web_document.h"
#include "server/web/web_service.h"

namespace norvane::server::web {

namespace {

// What a document takes beyond its pages' images, for each page and for the whole.
constexpr std::uint64_t kDocumentOverhead = 4096;

// Both the answer to a new send and the later progress requests go through here, so the page reads
// one shape from either. While the state is "sending", names and message are still empty; the job
// fills them with its outcome.
Json sendJson(const WebSession::Send& send) {
    return {{"destination", send.destination},
            {"state", send.state},
            {"names", send.names},
            {"message", send.message}};
}

std::string pagesText(std::size_t pages) {
    return std::to_string(pages) + (pages == 1 ? " page" : " pages");
}

// The pages as they are now, linked into `folder` (copied where a link cannot be made): a new
// document or a page deleted while the send waits for its worker takes nothing from it. Throws
// std::filesystem::filesystem_error; then no folder is left.
std::vector<WebPage> holdPages(const std::vector<WebPage>& pages,
                               const std::filesystem::path& folder) {
    // A kept entry differs from its page only in `file`, which points into `folder` under the same
    // file name. A hard link is a second name for the same bytes, so it costs no copying and
    // outlives the removal of the page's own file.
    std::vector<WebPage> held;
    try {
        std::filesystem::create_directory(folder);
        for (const WebPage& page : pages) {
            WebPage kept = page;
            kept.file = folder / page.file.filename();
            std::error_code linkError;
            std::filesystem::create_hard_link(page.file, kept.file, linkError);
            // Linking can fail, for instance across file systems. If copying fails as well,
            // copy_file throws and the catch below clears the folder.
            if (linkError) {
                std::filesystem::copy_file(page.file, kept.file);
            }
            held.push_back(std::move(kept));
        }
    } catch (const std::filesystem::filesystem_error&) {
        // The error_code overload does not throw, so a failed clean-up cannot replace the error
        // being rethrown.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        throw;
    }
    return held;
}

}  // namespace

http::HttpResponse WebService::destinations() const {
    return json(200, {{"destinations",
                       destinations_ ? destinations_->names() : std::vector<std::string>()}});
}

http::HttpResponse WebService::sendProgress(const WebSession& session) {
    return json(200, {{"send", session.send ? sendJson(*session.send) : Json()}});
}

http::HttpResponse WebService::send(const std::shared_ptr<WebSession>& session,
                                    const http::HttpRequest& request) {
    // The caller, handle, holds the session's mutex. A scan that has just finished is collected
    // first, so its pages count in the empty check below and go out with the document.
    collectScan(*session);
    const auto fields = parseFormFields(request.body);
    if (!fields) {
        return failure(400, "settings", "the form cannot be read");
    }
    const std::string destination = field(*fields, "destination");
    // An empty format covers both cases of "no such destination": none are configured, or the
    // lookup gives nothing for this name.
    const std::string format = destinations_ ? destinations_->format(destination) : "";
    if (format.empty()) {
        return failure(404, "destination", "there is no such destination");
    }
    if (session->pages.empty()) {
        return failure(409, "none", "the document has no pages");
    }
    // A session keeps one outcome only, which the job overwrites when it ends, so a second send
    // has to wait. A send that ended, even refused or failed, does not block the next.
    if (session->send && session->send->state == "sending") {
        return failure(409, "sending", "a send of this browser is under way");
    }
    // A destination of PDF gets the document as a download would; any other gets the pages'
    // images as they were scanned, each named after its own format.
    if (format == "pdf") {
        // The PDF's size is estimated before it is made: three pages of 1,000,000 bytes ask for
        // 4096 + 3 * (1,000,000 + 4096) = 3,016,384 bytes. A page whose size cannot be read adds
        // nothing.
        std::uint64_t bytes = kDocumentOverhead;
        for (const WebPage& page : session->pages) {
            std::error_code error;
            const auto size = std::filesystem::file_size(page.file, error);
            bytes += error ? 0 : size + kDocumentOverhead;
        }
        if (!roomFor(session->owner, bytes)) {
            writeLog("A web document was not sent to " + destination +
                     ": no room is left to make it");
            return failure(507, "room", "no room is left on the server for the document");
        }
    }
    // The session's scan counter is raised here too, which gives each send a folder name of its
    // own.
    const std::filesystem::path held =
        session->folder / ("send-" + std::to_string(++session->scans));
    std::vector<WebPage> pages;
    try {
        pages = holdPages(session->pages, held);
    } catch (const std::filesystem::filesystem_error& error) {
        writeLog("A web document was not sent to " + destination + ": " + error.what());
        return failure(500, "failed", "the pages could not be kept for the send");
    }
    // An empty path tells the job to hand over images instead of a PDF.
    const std::filesystem::path made = format == "pdf" ? held / "document.pdf" : "";
    const std::string who = "the web page at " + request.peer;
    // The job works on copies, because it must not rely on the request or on the session's page
    // list, which may change meanwhile. The weak pointer keeps a waiting job from holding a
    // dropped session alive.
    const bool taken = builds_.submit([this, weak = std::weak_ptr<WebSession>(session), pages, held,
                                       made, destination, who](bool run) {
        // This outcome stands as it is when `run` is false. An exception replaces only the
        // message, so the state stays "failed".
        WebSession::Send outcome{destination, "failed", {}, "the server stops"};
        if (run) {
            try {
                std::vector<std::filesystem::path> files;
                if (!made.empty()) {
                    writeDocumentPdf(pages, made, [] { return true; });
                    files.push_back(made);
                } else {
                    // A turned page goes as it is shown, as its download would.
                    for (const WebPage& page : pages) {
                        if (page.quarterTurns == 0) {
                            files.push_back(page.file);
                            continue;
                        }
                        // The held file may be a hard link to the session's own page, so the
                        // turned image needs a new name: writing over the held one could change
                        // the page itself.
                        const std::filesystem::path turned =
                            held / ("turned-" + page.file.filename().string());
                        writeTurnedImage(page, turned);
                        files.push_back(turned);
                    }
                }
                // pages.back() is valid because an empty document was refused before the job was
                // submitted.
                const WebDestinations::Handed handed =
                    destinations_->send(destination, who, pages.back().device, files);
                outcome = {destination, handed.accepted ? "sent" : "refused", handed.names,
                           handed.message};
            } catch (const std::exception& error) {
                outcome.message = error.what();
            }
            writeLog("Web document of " + pagesText(pages.size()) + " for " + who + " " +
                     (outcome.state == "sent"
                          ? "handed over to " + destination
                          : "not sent to " + destination + ": " + outcome.message));
        }
        // Reached whether or not the job ran. The files go as soon as the handover has returned,
        // so a destination cannot count on these paths later.
        std::error_code ignored;
        std::filesystem::remove_all(held, ignored);
        if (const std::shared_ptr<WebSession> owner = weak.lock()) {
            std::lock_guard lock(owner->mutex);
            owner->send = std::move(outcome);
        }
    });
    // Without a job nobody else would remove the held pages, so they go here, and session->send
    // keeps what it said before.
    if (!taken) {
        std::error_code ignored;
        std::filesystem::remove_all(held, ignored);
        return failure(503, "busy", "many documents are being made: try again in a moment");
    }
    // Set after submit, yet still under the mutex the job needs to store its outcome, so "sending"
    // cannot overwrite the result of a quick job.
    session->send = WebSession::Send{destination, "sending", {}, {}};
    return json(202, {{"send", sendJson(*session->send)}});
}

}  // namespace norvane::server::web
