#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "server/http/growing_file.h"
#include "server/web/web_scan.h"

namespace norvane::server::web {

// What the server keeps for one browser: its token for requests that change something, a folder
// of its own for its pages, the document it builds and its scan under way, the address it was
// given to (an IPv6 browser's /64 network), from which alone it is found, and the user who
// logged in to it where the page asks for a login. Requests of the same browser hold `mutex`
// while they use the rest.
struct WebSession {
    // The document made of the pages for taking away, while it stands for them: one file, built
    // once and sent to every download until the pages change.
    struct Document {
        std::shared_ptr<http::GrowingFile> file;
        std::uint64_t pagesVersion = 0;
    };

    WebSession(std::string id, std::string token, std::filesystem::path folder, std::string owner,
               std::string user = {});
    // Ends a scan under way, cuts the downloads of its document and removes the folder with
    // every page in it.
    ~WebSession();
    WebSession(const WebSession&) = delete;
    WebSession& operator=(const WebSession&) = delete;

    const std::string id;
    const std::string token;
    const std::filesystem::path folder;
    const std::string owner;
    // Empty where no login is asked for.
    const std::string user;

    std::mutex mutex;
    std::vector<WebPage> pages;
    // Counts the changes of `pages`.
    std::uint64_t pagesVersion = 0;
    std::optional<Document> document;
    std::optional<WebPage> preview;
    std::unique_ptr<WebScan> scan;
    bool scanIsPreview = false;
    // How the latest scan that ended went, how many pages it added, and the feeder's sheets it
    // left out as blank.
    std::optional<WebScan::State> lastScanState;
    std::size_t lastScanPages = 0;
    std::vector<scanning::LeftOutSheet> lastLeftOut;
    // The id the next page gets (WebPage::id).
    std::uint64_t nextPageId = 1;
    // Numbers the session's scans, so file names are the server's own.
    std::uint64_t scans = 0;
    // The latest "Send to ...": to where, and how it went ("sending", "sent", "refused",
    // "failed"), with the names the files got there or why not.
    struct Send {
        std::string destination;
        std::string state;
        std::vector<std::string> names;
        std::string message;
    };
    std::optional<Send> send;

    // How the trace names the session: its folder's name, which unlike its id opens nothing.
    std::string traceName() const { return folder.filename().string(); }
    // Whether the session may go to make room for another: it holds no pages and no scan, and
    // no request of its browser uses it now.
    bool mayGo();
};

// The browsers' sessions, found by a cookie of the server's own from the address the session
// was given to. Bounded: at most `maxSessions` in all and `perAddress` for one address; a new one
// beyond either takes the place of the session unused longest that holds no pages (of the same
// address when that address is full), and is refused when there is none. A session holding
// pages is never dropped for another: only after `lifetime` without a request, with its pages.
// The time is the clock's: the steady clock, or one a test moves on.
class WebSessions {
  public:
    static constexpr const char* kCookieName = "norvane-session";
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    struct Created {
        // Null when no folder could be made, or every session that could make room holds pages.
        std::shared_ptr<WebSession> session;
        bool full = false;
    };
    // The bytes the sessions' folders take: those of one address and all.
    struct Usage {
        std::uint64_t address = 0;
        std::uint64_t total = 0;
    };

    WebSessions(std::filesystem::path parent, std::chrono::steady_clock::duration lifetime,
                std::size_t maxSessions, std::size_t perAddress,
                Clock clock = std::chrono::steady_clock::now);
    ~WebSessions();
    WebSessions(const WebSessions&) = delete;
    WebSessions& operator=(const WebSessions&) = delete;

    // The session the Cookie header names for a browser at `peer`, marked as used now; null when
    // it names none that lives, or one given to another address.
    std::shared_ptr<WebSession> find(const std::string& cookieHeader, const std::string& peer);
    // A new session with a fresh folder for the browser at `peer`, of `user` where one logged in.
    Created create(const std::string& peer, const std::string& user = {});
    // Drops the session (the browser is done with it); its pages go at the next dropIdle.
    void drop(const std::string& id);
    // Drops the sessions unused for the lifetime, and removes those dropped since the last time.
    void dropIdle();
    void dropAll();
    std::size_t count() const;
    // What the sessions of the address `owner` (as WebSession::owner) take, and all sessions.
    Usage usage(const std::string& owner) const;

    // The Set-Cookie value that gives the browser the session: HttpOnly (no script reads it),
    // SameSite=Strict (no other site's page sends it), Secure over HTTPS.
    static std::string cookieOf(const WebSession& session, bool secure);

  private:
    struct Entry {
        std::shared_ptr<WebSession> session;
        std::chrono::steady_clock::time_point lastUsed;
    };
    const std::filesystem::path parent_;
    const std::chrono::steady_clock::duration lifetime_;
    // The session unused longest that may go, of `owner` alone unless it is empty; none: end.
    std::map<std::string, Entry>::iterator leastUsedThatMayGo(const std::string& owner);

    const std::size_t maxSessions_;
    const std::size_t perAddress_;
    const Clock clock_;
    mutable std::mutex mutex_;
    std::map<std::string, Entry> sessions_;
    // Dropped sessions, removed with their pages outside the requests: a scan under way ends at
    // the device, which a request must not wait for.
    std::vector<std::shared_ptr<WebSession>> retired_;
};

// Random hex digits from the system's cryptographic generator: session names and tokens.
std::string randomHex(std::size_t bytes);

}  // namespace norvane::server::web
