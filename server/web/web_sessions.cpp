/*
 * Keeps each browser's session in a map under a random id and finds it again from the Cookie
 * header, provided the request comes from the address the session was created for. Requests work
 * through shared pointers, so a session taken out of the map lives on until its last holder lets
 * go. Replaced and dropped sessions move to a retired list, which dropIdle or dropAll empties. The
 * registry's mutex guards the map and that list. A session's destructor, which removes its folder,
 * is kept out from under that mutex.
 */
#include "server/web/web_sessions.h"

#include <openssl/rand.h>

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "server/http/peer_admission.h"
#include "server/web/web_storage.h"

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
        // With no further ';' find gives npos, which min turns into the header's length. In "a=1;
        // norvane-session=ab" the second round has at 5 and end 23; the name with its '=' takes
        // 16, so the value is the 2 characters from 21.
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
    // Anything but 1 means the buffer was not filled with random bytes, so no name is made from
    // it.
    if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) {
        throw std::runtime_error("no random numbers");
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char byte : random) {
        // High half first: the byte 0xa7 becomes "a7", so the text has twice as many digits as
        // there were bytes.
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

WebSession::WebSession(std::string id, std::string token, std::filesystem::path folder,
                       std::string owner, std::string user)
    : id(std::move(id)),
      token(std::move(token)),
      folder(std::move(folder)),
      owner(std::move(owner)),
      user(std::move(user)) {}

WebSession::~WebSession() {
    // Reset by hand because members are destroyed only after this body, when the folder would
    // already be gone from under a running scan.
    scan.reset();
    if (document) {
        document->file->withdraw();
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

bool WebSession::mayGo() {
    // Only tries the lock: the caller holds the registry's mutex, and waiting here for one busy
    // request would hold up every other browser.
    std::unique_lock lock(mutex, std::try_to_lock);
    return lock.owns_lock() && pages.empty() && !scan;
}

WebSessions::WebSessions(std::filesystem::path parent, std::chrono::steady_clock::duration lifetime,
                         std::size_t maxSessions, std::size_t perAddress, Clock clock)
    : parent_(std::move(parent)),
      lifetime_(lifetime),
      maxSessions_(maxSessions),
      perAddress_(perAddress),
      clock_(std::move(clock)) {}

WebSessions::~WebSessions() = default;

std::shared_ptr<WebSession> WebSessions::find(const std::string& cookieHeader,
                                              const std::string& peer) {
    const std::string id = cookieValue(cookieHeader);
    if (id.empty()) {
        return nullptr;
    }
    std::lock_guard lock(mutex_);
    const auto found = sessions_.find(id);
    // A cookie read on the network, or planted, opens nothing from another address.
    if (found == sessions_.end() || found->second.session->owner != http::addressKey(peer)) {
        return nullptr;
    }
    found->second.lastUsed = clock_();
    return found->second.session;
}

std::map<std::string, WebSessions::Entry>::iterator WebSessions::leastUsedThatMayGo(
    const std::string& owner) {
    auto chosen = sessions_.end();
    for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
        // The age is compared before mayGo is asked. With last uses 50, 30 and 40 in map order,
        // where the one at 30 holds pages, 50 is chosen first, 30 is turned down and 40 wins.
        const bool candidate =
            (owner.empty() || it->second.session->owner == owner) &&
            (chosen == sessions_.end() || it->second.lastUsed < chosen->second.lastUsed);
        if (candidate && it->second.session->mayGo()) {
            chosen = it;
        }
    }
    return chosen;
}

WebSessions::Created WebSessions::create(const std::string& peer, const std::string& user) {
    const std::string owner = http::addressKey(peer);
    std::lock_guard lock(mutex_);
    const auto fromOwner =
        std::count_if(sessions_.begin(), sessions_.end(),
                      [&](const auto& entry) { return entry.second.session->owner == owner; });
    const bool addressFull = static_cast<std::size_t>(fromOwner) >= perAddress_;
    if (addressFull || sessions_.size() >= maxSessions_) {
        // A full address gives up one of its own sessions even when the total is reached too, so
        // it cannot push out other addresses' sessions.
        const auto making = leastUsedThatMayGo(addressFull ? owner : std::string());
        if (making == sessions_.end()) {
            return {nullptr, true};
        }
        // Moved out before the erase, which could otherwise drop the last reference and run the
        // destructor here with the mutex held.
        retired_.push_back(std::move(making->second.session));
        sessions_.erase(making);
    }
    const std::string id = randomHex(16);
    // The folder's name is the server's own, never one a request gave.
    const std::filesystem::path folder = parent_ / ("web-" + randomHex(8));
    std::error_code error;
    std::filesystem::create_directories(parent_, error);
    // An existing folder gives false without an error, so a name already taken fails too rather
    // than being shared by two sessions.
    if (!std::filesystem::create_directory(folder, error) || error) {
        return {};
    }
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, error);
    auto session = std::make_shared<WebSession>(id, randomHex(16), folder, owner, user);
    sessions_[id] = Entry{session, clock_()};
    return {session, false};
}

void WebSessions::drop(const std::string& id) {
    std::lock_guard lock(mutex_);
    if (const auto found = sessions_.find(id); found != sessions_.end()) {
        retired_.push_back(std::move(found->second.session));
        sessions_.erase(found);
    }
}

void WebSessions::dropIdle() {
    // Declared before the lock, so it is destroyed after the unlock, and the folders are removed
    // without holding up requests.
    std::vector<std::shared_ptr<WebSession>> dropped;
    const auto now = clock_();
    std::lock_guard lock(mutex_);
    dropped.swap(retired_);
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        // A session last used at 100 s with a lifetime of 60 s goes from 160 s on.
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
    std::vector<std::shared_ptr<WebSession>> retired;
    std::lock_guard lock(mutex_);
    dropped.swap(sessions_);
    retired.swap(retired_);
}

WebSessions::Usage WebSessions::usage(const std::string& owner) const {
    std::vector<std::pair<std::string, std::filesystem::path>> folders;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, entry] : sessions_) {
            // Owner and path are copied, so the disk can be read later without keeping the
            // sessions alive.
            folders.emplace_back(entry.session->owner, entry.session->folder);
        }
        for (const auto& session : retired_) {
            folders.emplace_back(session->owner, session->folder);
        }
    }
    // Outside the lock: the folders are read from the disk.
    Usage usage;
    for (const auto& [folderOwner, folder] : folders) {
        const std::uint64_t bytes = folderBytes(folder);
        usage.total += bytes;
        usage.address += folderOwner == owner ? bytes : 0;
    }
    return usage;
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
