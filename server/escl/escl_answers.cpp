#include "server/escl/escl_answers.h"

namespace norvane::server::escl {

namespace {

// How soon a client is asked to come back, in seconds.
constexpr const char* kRetryAfter = "5";

}  // namespace

http::HttpResponse xmlAnswer(std::string document) {
    http::HttpResponse response;
    response.contentType = "text/xml";
    response.body = std::move(document);
    return response;
}

http::HttpResponse comeBackLater(std::string text) {
    http::HttpResponse response = http::HttpResponse::text(503, std::move(text));
    response.headers.emplace_back("Retry-After", kRetryAfter);
    return response;
}

}  // namespace norvane::server::escl
