#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "tests/server/e2e/raw_http.h"

namespace norvane::testing {

// The scan page's routes as a browser at one address uses them: its session's cookie and token,
// requests that carry them, and scans waited for to their end.
class WebClient {
  public:
    WebClient(std::uint16_t port, std::string from) : port_(port), from_(std::move(from)) {}

    // GET /api/session: takes the cookie and token it gives; the reply's status.
    int open();
    // A request with the cookie, the token and the page's own Origin.
    RawReply call(const std::string& method, const std::string& target,
                  const std::string& body = {}) const;
    // The first scanner's id, from /api/scanners.
    std::string firstScanner() const;
    // Starts a scan (`fields` beside the scanner's: "purpose=new&mode=color&resolution=300")
    // and waits for it to end: "done", "empty", "failed", "room"; the start's refusal as
    // "refused NNN error"; "still scanning" after `limit`.
    std::string scan(const std::string& fields,
                     std::chrono::milliseconds limit = std::chrono::seconds(60)) const;
    // The pages the session holds, -1 when it has none (no session).
    int pageCount() const;

    const std::string& cookie() const { return cookie_; }
    const std::string& from() const { return from_; }

  private:
    std::uint16_t port_;
    std::string from_;
    std::string cookie_;
    std::string token_;
};

// A string field of a flat JSON object; empty when it has none.
std::string jsonField(const std::string& body, const std::string& name);

}  // namespace norvane::testing
