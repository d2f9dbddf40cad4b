#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norvane::testing {

// HTTP from a loopback address of the caller's choosing (127.x.y.z), so that a test or a
// benchmark plays several peers, with any Host, Origin or other header it likes: one request on
// a connection of its own ("Connection: close"), the answer read to its end; over TLS where
// asked (the server's certificate is not checked).
struct RawRequest {
    std::string method = "GET";
    std::string target = "/";
    // Host is 127.0.0.1:PORT unless one is given here.
    std::vector<std::pair<std::string, std::string>> headers = {};
    std::string body = {};
    std::string from = "127.0.0.1";
    std::chrono::milliseconds limit{30000};
    bool tls = false;
    // "HTTP/1.1", or "HTTP/1.0".
    std::string version = "HTTP/1.1";
};

struct RawReply {
    // 0 when no answer came within the limit.
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    // Without its chunking.
    std::string body;
    std::chrono::milliseconds took{0};

    // The first header of that name (any case); empty when there is none.
    std::string header(std::string_view name) const;
};

RawReply rawHttp(std::uint16_t port, const RawRequest& request);

// A TCP connection from `source` to 127.0.0.1:`port`; -1 when it fails.
int connectFrom(const std::string& source, std::uint16_t port);

// The request's bytes as rawHttp sends them: the head, and the body.
std::string requestHead(std::uint16_t port, const RawRequest& request);
std::string requestText(std::uint16_t port, const RawRequest& request);

// A connection from `source` to 127.0.0.1:`port`, plain or TLS, for a test that sends a request
// bit by bit and reads what comes as it comes.
class RawConnection {
  public:
    RawConnection(std::uint16_t port, const std::string& source, bool tls);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return socket_ >= 0; }
    bool send(std::string_view bytes);
    // What comes until `part` has come (with it), the server closes, or `limit` passes;
    // `closed` tells whether the server closed.
    std::string readUntil(std::string_view part, std::chrono::milliseconds limit,
                          bool* closed = nullptr);
    // Everything until the server closes, or until `limit`.
    std::string readToEnd(std::chrono::milliseconds limit, bool* closed = nullptr);

  private:
    // At most `room` bytes, waiting until `until`; 0 when the server closed, -1 on a failure
    // or when the time is up.
    long receive(char* into, std::size_t room, std::chrono::steady_clock::time_point until);

    int socket_ = -1;
    struct Tls;
    std::unique_ptr<Tls> tls_;
};

// Parses what a server sent on a connection it then closed.
RawReply parseReply(const std::string& bytes);

}  // namespace norvane::testing
