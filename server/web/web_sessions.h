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

#include "server/web/web_scan.h"

namespace norvane::server::web {

// What the server keeps for one browser: its token for requests that change something, a folder
// of its own for its pages, the document it builds and its scan under way. Requests of the same
// browser hold `mutex` while they use the rest.
struct WebSession {
    WebSession(std::string id, std::string token, std::filesystem::path folder);
    // Ends a scan under way and removes the folder with every page in it.
    ~WebSession();
    WebSession(const WebSession&) = delete;
    WebSession& operator=(const WebSession&) = delete;

    const std::string id;
    const std::string token;
    const std::filesystem::path folder;

    std::mutex mutex;
    std::vector<WebPage> pages;
    std::optional<WebPage> preview;
    std::unique_ptr<WebScan> scan;
    bool scanIsPreview = false;
    // How the latest scan that ended went.
    std::optional<WebScan::State> lastScanState;
    // Numbers the session's scans, so file names are the server's own.
    std::uint64_t scans = 0;

    // How the trace names the session: its folder's name, which unlike its id opens nothing.
    std::string traceName() const { return folder.filename().string(); }
};

// The browsers' sessions, found by a cookie of the server's own. Bounded: at most `maxSessions`
// (a new one drops the one unused longest), each dropped after `lifetime` without a request, and
// its pages with it. The time is the clock's: the steady clock, or one a test moves on.
class WebSessions {
  public:
    static constexpr const char* kCookieName = "norvane-session";
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    WebSessions(std::filesystem::path parent, std::chrono::steady_clock::duration lifetime,
                std::size_t maxSessions, Clock clock = std::chrono::steady_clock::now);
    ~WebSessions();
    WebSessions(const WebSessions&) = delete;
    WebSessions& operator=(const WebSessions&) = delete;

    // The session the Cookie header names, marked as used now; null when it names none that
    // lives.
    std::shared_ptr<WebSession> find(const std::string& cookieHeader);
    // A new session with a fresh folder; null when no folder can be made.
    std::shared_ptr<WebSession> create();
    // Drops the session (the browser is done with it).
    void drop(const std::string& id);
    // Drops the sessions unused for the lifetime.
    void dropIdle();
    void dropAll();
    std::size_t count() const;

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
    const std::size_t maxSessions_;
    const Clock clock_;
    mutable std::mutex mutex_;
    std::map<std::string, Entry> sessions_;
};

// Random hex digits from the system's cryptographic generator: session names and tokens.
std::string randomHex(std::size_t bytes);

}  // namespace norvane::server::web
