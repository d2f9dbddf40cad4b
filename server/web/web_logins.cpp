/*
 * Checks names and passwords, and makes an owner wait longer after each failure. attempt() first
 * takes a place under the mutex, then hashes with the lock released, and locks again to record the
 * outcome. An entry marked `trying` has a check under way and is not dropped by others until that
 * check ends.
 */
#include "server/web/web_logins.h"

#include <algorithm>

#include "server/web/password_hash.h"
#include "server/web/web_sessions.h"

namespace norvane::server::web {

bool isWebUserName(std::string_view name) {
    return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '_' || c == '@' || c == '-';
    });
}

// stranger_ is the hash of a random password, which attempt() checks when a name is unknown.
WebLogins::WebLogins(std::vector<WebUser> users, Clock clock, std::size_t mostAddresses)
    : users_(std::move(users)),
      clock_(std::move(clock)),
      mostAddresses_(mostAddresses),
      stranger_(hashPassword(randomHex(16))) {}

std::chrono::milliseconds WebLogins::delayAfter(int count) {
    // Doubles with each failure: a count of 1 gives the first delay, 4 gives eight times that, up
    // to the longest. The clamp keeps the shift within 0 to 20.
    const auto delay = kFirstDelay * (1LL << std::clamp(count - 1, 0, 20));
    return std::min<std::chrono::milliseconds>(delay, kLongestDelay);
}

// Makes room for one more entry; the caller holds mutex_. When only entries under way are left, it
// gives up and the map may pass its limit.
void WebLogins::forgetOldest(std::chrono::steady_clock::time_point now) {
    std::erase_if(failures_, [&](const auto& entry) {
        return !entry.second.trying && now - entry.second.last >= kForgetAfter;
    });
    while (failures_.size() >= mostAddresses_) {
        auto oldest = failures_.end();
        for (auto it = failures_.begin(); it != failures_.end(); ++it) {
            if (!it->second.trying &&
                (oldest == failures_.end() || it->second.last < oldest->second.last)) {
                oldest = it;
            }
        }
        if (oldest == failures_.end()) {
            return;
        }
        failures_.erase(oldest);
    }
}

WebLogins::Verdict WebLogins::attempt(const std::string& owner, std::string_view user,
                                      std::string_view password) {
    {
        std::lock_guard lock(mutex_);
        const auto now = clock_();
        auto found = failures_.find(owner);
        if (found != failures_.end() && !found->second.trying &&
            now - found->second.last >= kForgetAfter) {
            failures_.erase(found);
            found = failures_.end();
        }
        if (found != failures_.end()) {
            const auto next = found->second.last + delayAfter(found->second.count);
            // A second try during a running check waits, so parallel requests gain no extra
            // guesses.
            if (found->second.trying) {
                return {Outcome::Wait, kFirstDelay};
            }
            if (found->second.count > 0 && now < next) {
                return {Outcome::Wait, std::chrono::ceil<std::chrono::milliseconds>(next - now)};
            }
        }
        // Comes before the new entry, so a busy answer adds nothing to failures_.
        if (hashing_ >= kMostAtOnce) {
            return {Outcome::Busy, kFirstDelay};
        }
        if (found == failures_.end()) {
            forgetOldest(now);
            found = failures_.emplace(owner, Failures{0, now, false}).first;
        }
        found->second.trying = true;
        ++hashing_;
    }
    const auto known = std::find_if(users_.begin(), users_.end(), [&](const WebUser& candidate) {
        return candidate.name == user;
    });
    // The hash is checked first: asking for the name first would skip the hashing and answer
    // unknown names sooner.
    const bool admitted =
        passwordMatches(password, known != users_.end() ? known->hash : stranger_) &&
        known != users_.end();
    std::lock_guard lock(mutex_);
    --hashing_;
    // Looked up by key again, as other attempts may have changed the map while the lock was
    // released.
    Failures& failures = failures_[owner];
    failures.trying = false;
    if (admitted) {
        failures_.erase(owner);
        return {Outcome::Admitted, {}};
    }
    ++failures.count;
    // Read anew, so the delay runs from the end of the check.
    failures.last = clock_();
    return {Outcome::Refused, delayAfter(failures.count)};
}

std::size_t WebLogins::addressesRemembered() const {
    std::lock_guard lock(mutex_);
    return failures_.size();
}

}  // namespace norvane::server::web
