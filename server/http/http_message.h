#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/http/growing_file.h"

namespace norvane::server::http {

// One request as the front hands it to a service: the head and body are complete and within the
// front's limits.
struct HttpRequest {
    std::string method;
    // The request target as sent, and its path without the query.
    std::string target;
    std::string path;
    // 11 for HTTP/1.1, 10 for HTTP/1.0.
    int version = 11;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The peer's address (an IPv4 peer of a dual-stack socket as plain IPv4), and the local
    // address and port it reached, so one front can serve several ports.
    std::string peer;
    std::string localAddress;
    std::uint16_t localPort = 0;
    // Whether it came over TLS.
    bool secure = false;

    // The first header of that name (any case); empty when there is none.
    std::string header(std::string_view name) const;
};

struct AwaitedResponse;

// What a service answers: a body held in memory, a file sent from disk in pieces, or part of a
// file that may still be growing (sent as it grows, chunked unless it was whole at the start);
// or a response that is not ready yet, which the connection waits for (AwaitedResponse).
// A HEAD request reaches the service as GET, and gets the same head without the body.
struct HttpResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string contentType;
    std::string body;
    std::optional<std::filesystem::path> file;
    std::shared_ptr<const GrowingFile> growingFile;
    std::uint64_t growingOffset = 0;
    std::optional<std::uint64_t> growingLength;
    // Runs once the response is sent or given up (the peer went), on the front's thread; `whole`
    // when the whole body reached the peer's side of the connection.
    std::function<void(bool whole)> afterSent;
    // The response goes out only this long after it was made, without holding a handler thread
    // meanwhile; the connection reads nothing in between.
    std::chrono::milliseconds holdBack{0};
    // Where set, the response is still to come: the rest of this one is not used.
    std::shared_ptr<AwaitedResponse> awaited;

    static HttpResponse text(int status, std::string body);
    // A response that `ready` gives once it can (see AwaitedResponse).
    static HttpResponse later(std::function<std::optional<HttpResponse>()> ready);
};

// A response that waits for something outside the request (a page the scanner has yet to begin,
// a page to be whole): the connection asks `ready` on its own timer (first after a millisecond,
// then less often, every 20 ms at the most) until it gives the response, so that no handler
// thread waits meanwhile. `ready` runs on the front's I/O thread and must never block: it answers
// from what it finds, and nothing while that is not there yet. Nothing is read from the peer in
// between; a peer that closes its connection meanwhile ends the wait, and what `ready` holds goes
// with it.
struct AwaitedResponse {
    std::function<std::optional<HttpResponse>()> ready;
};

}  // namespace norvane::server::http
