#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norvane::testing {

// HTTP from a loopback address of the caller's choosing (127.x.y.z), so that a test or a
// benchmark plays several peers, with any Host, Origin or other header it likes: one request on
// a connection of its own ("Connection: close"), the answer read to its end.
struct RawRequest {
    std::string method = "GET";
    std::string target = "/";
    // Host is 127.0.0.1:PORT unless one is given here.
    std::vector<std::pair<std::string, std::string>> headers = {};
    std::string body = {};
    std::string from = "127.0.0.1";
    std::chrono::milliseconds limit{30000};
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

// The request's bytes as rawHttp sends them.
std::string requestText(std::uint16_t port, const RawRequest& request);

// Parses what a server sent on a connection it then closed.
RawReply parseReply(const std::string& bytes);

}  // namespace norvane::testing
