#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace norvane::server::web {

// A user of the web page where it asks for a login: a name and the hash of the password
// (password_hash.h).
struct WebUser {
    std::string name;
    std::string hash;
};

// Whether a name may be a web user's: 1 to 64 letters, digits and . _ @ -, so that it stands in
// a settings line and a log entry as it is.
bool isWebUserName(std::string_view name);

// The logins of the web page's users, and what bounds them. A password is hashed at most
// kMostAtOnce times at once across the server (each hash takes its memory), and an address (an
// IPv6 client by its /64 network) tries one at a time. After the n-th failure in a row an address
// waits kFirstDelay * 2^(n-1), at most kLongestDelay, before its next try: the failure's answer
// comes only then, and a try in between is told to wait, without a hash. So an address has about
// ten tries in its first quarter of an hour and four an hour after that. A success, or an hour
// without failing, forgets the failures. At most `mostAddresses` are remembered; beyond them those
// the longest without a failure go. A name that is no user's costs the same hash as a wrong
// password, so the time of the answer does not tell the users' names.
class WebLogins {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr int kMostAtOnce = 2;
    static constexpr std::size_t kMostAddresses = 1024;
    static constexpr std::chrono::seconds kFirstDelay{1};
    static constexpr std::chrono::minutes kLongestDelay{15};
    static constexpr std::chrono::hours kForgetAfter{1};

    enum class Outcome {
        Admitted,
        // A wrong name or password: the answer is held back by `delay`.
        Refused,
        // The address must wait `delay` before it tries again.
        Wait,
        // Others' passwords are being hashed: try again in a moment.
        Busy,
    };
    struct Verdict {
        Outcome outcome = Outcome::Refused;
        std::chrono::milliseconds delay{0};
    };

    explicit WebLogins(std::vector<WebUser> users, Clock clock = std::chrono::steady_clock::now,
                       std::size_t mostAddresses = kMostAddresses);

    // One try from the address `owner` (http::addressKey).
    Verdict attempt(const std::string& owner, std::string_view user, std::string_view password);
    // Addresses whose failures are remembered.
    std::size_t addressesRemembered() const;

  private:
    struct Failures {
        int count = 0;
        std::chrono::steady_clock::time_point last;
        bool trying = false;
    };
    // The wait after `count` failures in a row.
    static std::chrono::milliseconds delayAfter(int count);
    // Makes room for one more address, with the mutex held.
    void forgetOldest(std::chrono::steady_clock::time_point now);

    const std::vector<WebUser> users_;
    const Clock clock_;
    const std::size_t mostAddresses_;
    // What a name that is no user's is checked against.
    const std::string stranger_;

    mutable std::mutex mutex_;
    std::map<std::string, Failures> failures_;
    int hashing_ = 0;
};

}  // namespace norvane::server::web
