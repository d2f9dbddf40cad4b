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
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The peer's address (an IPv4 peer of a dual-stack socket as plain IPv4) and the local port
    // it reached, so one front can serve several ports.
    std::string peer;
    std::uint16_t localPort = 0;
    // Whether it came over TLS.
    bool secure = false;

    // The first header of that name (any case); empty when there is none.
    std::string header(std::string_view name) const;
};

// What a service answers: a body held in memory, a file sent from disk in pieces, or part of a
// file that may still be growing (sent as it grows, chunked unless it was whole at the start).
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

    static HttpResponse text(int status, std::string body);
};

}  // namespace norvane::server::http
