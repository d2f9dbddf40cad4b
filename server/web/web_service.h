#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "server/http/http_message.h"
#include "server/scanner/job_copies.h"
#include "server/scanner/scanner_access.h"
#include "server/scanner/scanner_claim.h"
#include "server/scanning/served_device.h"
#include "server/web/document_builds.h"
#include "server/web/web_destinations.h"
#include "server/web/web_json.h"
#include "server/web/web_logins.h"
#include "server/web/web_sessions.h"
#include "server/web/web_storage.h"

namespace norvane::server::web {

// The web page of the HTTP port's base, for any browser the allow list admits, and the JSON
// routes it uses (the site sends it these paths):
//
//   GET    /, /web/<file>        the page and its files, built into the program
//   GET    /api/session          the browser's session (a cookie) and its token; 503 while every
//                                session that could make room for it holds pages; 401 where a
//                                login is asked for and the browser has not logged in
//   POST   /api/login            where a login is asked for: form fields user, password; the
//                                session as /api/session gives it, 401 for a wrong name or
//                                password (answered after the address's delay), 429 with
//                                Retry-After while the address has to wait
//   GET    /api/scanners         the scanners, what each offers, and whether the scanner is in use;
//                                what the document stage offers ("documents": searchable and
//                                orient where the recognition data is installed, straighten and
//                                crop, the languages), and per scanner what its settings do to
//                                every scan ("documents" of each: searchable, straighten, crop,
//                                orient, language); 503 with Retry-After while the server still
//                                looks at its scanners
//   POST   /api/scans            starts a scan (form fields: scanner, purpose preview|new|add,
//                                source, duplex, mode, resolution, format, x, y, width, height in
//                                1/300 in; searchable, straighten, crop, orient, skipBlank as 1,
//                                language auto|eng|rus|eng+rus); 503 while another scanner user
//                                holds the scanner, 507 when the browser's pages have no room
//                                left on disk
//   GET    /api/scan             the scan's progress ("leftOut": the feeder's sheets the blank
//                                rule left out, each with why), how many pages the last scan
//                                added, and the session's pages (each "searchable" once its
//                                words are known)
//   GET    /api/preview          the latest preview
//   GET    /api/pages/<id>       a page of the document, as it was scanned, by its id
//   DELETE /api/pages[/<id>]     removes the document's pages, or one
//   POST   /api/pages/<id>/turn  turns a page clockwise by `quarters` (1 to 3) quarter turns
//   POST   /api/pages/order      puts the pages in the order of `ids` (every page's id once,
//                                comma-separated); 409 with the pages as they are when the list
//                                is not the document's
//   GET    /api/document?format= the document to take away: pdf, or a page as its image (the
//                                one `page` names, else the last); the PDF is built once for
//                                every download until the pages change, by a worker of its own,
//                                and sent while it is written
//   GET    /api/destinations     the names of the administrator's destinations ("Send to ...")
//   POST   /api/send             sends the document to one (form field: destination): a PDF of
//                                every page where it takes PDF, else the pages' images as they
//                                are; answered 202 at once, made and handed over by a worker
//   GET    /api/send             how the latest send went: sending, sent (with the files' names
//                                there), refused (the destination's spool is full) or failed
//   POST   /api/end              the browser is done: its session and pages go
//
// Scans are page jobs, as eSCL clients' are, so the one-user-at-a-time rule holds across every
// protocol. Requests that change anything must carry the session's token in X-Norvane-Token (a
// page of another site can neither read the token nor send the header), and come from no other
// origin. A session is found from the address it was given to only. The pages of all sessions,
// and those of one address, stay within the storage limits. Where the administrator named users
// (requireLogin), a session is given only at a login, and every route but the page's files, the
// session and the login itself needs one; logins and failed ones go to the activity log.
class WebService {
  public:
    using LogWriter = std::function<void(std::string_view)>;
    using DeviceList = std::function<std::vector<scanning::ServedDevice>()>;
    // Whether every device the server lists has been looked at.
    using DevicesKnown = std::function<bool()>;
    static constexpr std::chrono::hours kSessionLifetime{1};
    static constexpr std::size_t kMaxSessions = 64;
    static constexpr std::size_t kMaxSessionsPerAddress = 8;
    static constexpr std::size_t kMaxPages = 100;

    WebService(ScannerAccess& scanner, ScannerClaim& claim, DeviceList devices,
               DevicesKnown devicesKnown, LogWriter log, std::filesystem::path folder,
               std::chrono::steady_clock::duration sessionLifetime = kSessionLifetime);
    ~WebService();
    WebService(const WebService&) = delete;
    WebService& operator=(const WebService&) = delete;

    http::HttpResponse handle(const http::HttpRequest& request);
    // Drops the sessions unused for their lifetime, with their pages; the site's reaper calls it
    // every moment.
    void dropIdleSessions();
    // Drops every session (the server stops).
    void stop();
    // What the pages may take on disk; until this is called, defaultWebStorageLimits of the
    // folder. Set before serving.
    void limitStorage(WebStorageLimits limits) { storage_ = limits; }
    const WebStorageLimits& storageLimits() const { return storage_; }
    // Asks the browsers to log in as one of `users` (none: no login). Set before serving.
    void requireLogin(std::vector<WebUser> users);
    // Documents built so far.
    std::size_t documentsBuilt() const { return builds_.finished(); }
    // Scans pass their pages through `stage`, as their scanner's settings and the browser's
    // choices say; without one, none is offered. Set before serving.
    void useDocumentStage(std::shared_ptr<DocumentStage> stage) { documents_ = std::move(stage); }
    // Each scan's pages (not a preview's) also go to the copy `copies` makes for its device (the
    // scanner's archive). Set before serving.
    void copyJobsWith(JobCopyMaker copies) { copies_ = std::move(copies); }
    // Where "Send to ..." sends a document; without it the page offers no destination. Set
    // before serving.
    void sendTo(std::shared_ptr<WebDestinations> destinations) {
        destinations_ = std::move(destinations);
    }

  private:
    // The page and the browser's session (web_service.cpp).
    http::HttpResponse asset(std::string_view name);
    http::HttpResponse session(const http::HttpRequest& request);
    http::HttpResponse login(const http::HttpRequest& request);
    // What a browser is given with its session: the token, the pages, and who logged in.
    http::HttpResponse sessionAnswer(WebSession& session, bool made, bool secure);
    http::HttpResponse scanners();
    // What the document stage offers the browsers, and what a scanner's settings do to every
    // scan, as /api/scanners gives them.
    Json offeredJson() const;
    static Json settingsJson(const settings::DocumentSettings& settings);
    // Scans (web_scans.cpp).
    http::HttpResponse startScan(WebSession& session, const http::HttpRequest& request);
    http::HttpResponse scanProgress(WebSession& session);
    // Moves what a finished scan made into the session. With the session's mutex held.
    void collectScan(WebSession& session);
    // The document's pages (web_pages.cpp): the routes below /api/pages, `which` what follows.
    http::HttpResponse pages(WebSession& session, const http::HttpRequest& request,
                             std::string_view which);
    // Removes the page of the id `which`, or every page when it is empty.
    http::HttpResponse deletePages(WebSession& session, std::string_view which);
    http::HttpResponse orderPages(WebSession& session, const http::HttpRequest& request);
    http::HttpResponse document(WebSession& session, const http::HttpRequest& request);
    // A page to take away as its image, turned as it is shown.
    http::HttpResponse pageImage(WebSession& session, const WebPage& page);
    // The session's PDF, made now unless the one there stands for its pages still.
    http::HttpResponse pdfDocument(WebSession& session);
    // "Send to ..." (web_sends.cpp).
    http::HttpResponse destinations() const;
    http::HttpResponse send(const std::shared_ptr<WebSession>& session,
                            const http::HttpRequest& request);
    static http::HttpResponse sendProgress(const WebSession& session);
    // Whether the pages of the browser at `owner` have room for `bytes` more on disk.
    bool roomFor(const std::string& owner, std::uint64_t bytes) const;
    void writeLog(std::string_view text);

    ScannerAccess& scanner_;
    ScannerClaim& claim_;
    const DeviceList devices_;
    const DevicesKnown devicesKnown_;
    LogWriter log_;
    const std::filesystem::path folder_;
    WebSessions sessions_;
    WebStorageLimits storage_;
    // Set where the administrator named users.
    std::unique_ptr<WebLogins> logins_;
    std::shared_ptr<DocumentStage> documents_;
    // Bytes of a finished page per byte of its pixels, by format, for the progress of the next
    // one; starts at what scanned paper usually gives.
    std::atomic<double> jpegRatio_{0.1};
    std::atomic<double> pngRatio_{0.3};
    JobCopyMaker copies_;
    std::shared_ptr<WebDestinations> destinations_;
    // Last, so that the builds end before what they use.
    DocumentBuilds builds_;
};

}  // namespace norvane::server::web
