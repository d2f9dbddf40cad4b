#include "server/web/web_sessions.h"

#include <openssl/rand.h>

#include <algorithm>
#include <stdexcept>
#include <system_error>

namespace norvane::server::web {

namespace {

// The value of the session's cookie in a Cookie header ("a=1; norvane-session=...").
std::string cookieValue(const std::string& header) {
    const std::string name = std::string(WebSessions::kCookieName) + "=";
    std::size_t at = 0;
    while (at < header.size()) {
        while (at < header.size() && (header[at] == ' ' || header[at] == ';')) {
            ++at;
        }
        const std::size_t end = std::min(header.find(';', at), header.size());
        if (header.compare(at, name.size(), name) == 0) {
            return header.substr(at + name.size(), end - at - name.size());
        }
        at = end;
    }
    return {};
}

}  // namespace

std::string randomHex(std::size_t bytes) {
    std::vector<unsigned char> random(bytes);
    if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) {
        throw std::runtime_error("no random numbers");
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char byte : random) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

WebSession::WebSession(std::string id, std::string token, std::filesystem::path folder)
    : id(std::move(id)), token(std::move(token)), folder(std::move(folder)) {}

WebSession::~WebSession() {
    scan.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

WebSessions::WebSessions(std::filesystem::path parent, std::chrono::steady_clock::duration lifetime,
                         std::size_t maxSessions, Clock clock)
    : parent_(std::move(parent)),
      lifetime_(lifetime),
      maxSessions_(maxSessions),
      clock_(std::move(clock)) {}

WebSessions::~WebSessions() = default;

std::shared_ptr<WebSession> WebSessions::find(const std::string& cookieHeader) {
    const std::string id = cookieValue(cookieHeader);
    if (id.empty()) {
        return nullptr;
    }
    std::lock_guard lock(mutex_);
    const auto found = sessions_.find(id);
    if (found == sessions_.end()) {
        return nullptr;
    }
    found->second.lastUsed = clock_();
    return found->second.session;
}

std::shared_ptr<WebSession> WebSessions::create() {
    const std::string id = randomHex(16);
    // The folder's name is the server's own, never one a request gave.
    const std::filesystem::path folder = parent_ / ("web-" + randomHex(8));
    std::error_code error;
    std::filesystem::create_directories(parent_, error);
    if (!std::filesystem::create_directory(folder, error) || error) {
        return nullptr;
    }
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, error);
    auto session = std::make_shared<WebSession>(id, randomHex(16), folder);
    std::shared_ptr<WebSession> dropped;
    std::lock_guard lock(mutex_);
    if (sessions_.size() >= maxSessions_) {
        const auto oldest = std::min_element(
            sessions_.begin(), sessions_.end(),
            [](const auto& a, const auto& b) { return a.second.lastUsed < b.second.lastUsed; });
        dropped = std::move(oldest->second.session);
        sessions_.erase(oldest);
    }
    sessions_[id] = Entry{session, clock_()};
    return session;
}

void WebSessions::drop(const std::string& id) {
    std::shared_ptr<WebSession> dropped;
    std::lock_guard lock(mutex_);
    if (const auto found = sessions_.find(id); found != sessions_.end()) {
        dropped = std::move(found->second.session);
        sessions_.erase(found);
    }
}

void WebSessions::dropIdle() {
    std::vector<std::shared_ptr<WebSession>> dropped;
    const auto now = clock_();
    std::lock_guard lock(mutex_);
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        if (now - it->second.lastUsed >= lifetime_) {
            dropped.push_back(std::move(it->second.session));
            it = sessions_.erase(it);
        } else {
            ++it;
        }
    }
}

void WebSessions::dropAll() {
    std::map<std::string, Entry> dropped;
    std::lock_guard lock(mutex_);
    dropped.swap(sessions_);
}

std::size_t WebSessions::count() const {
    std::lock_guard lock(mutex_);
    return sessions_.size();
}

std::string WebSessions::cookieOf(const WebSession& session, bool secure) {
    return std::string(kCookieName) + "=" + session.id + "; Path=/; HttpOnly; SameSite=Strict" +
           (secure ? "; Secure" : "");
}

}  // namespace norvane::server::web
