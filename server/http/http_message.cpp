/*
 * Finds request headers by name and builds the plain text and the awaited kinds of response.
 */
#include "server/http/http_message.h"

#include <algorithm>
#include <cctype>

namespace norvane::server::http {

namespace {

bool sameName(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads as many characters of b as a has. The
    // casts keep std::tolower defined for bytes above 127.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

std::string HttpRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (sameName(key, name)) {
            return value;
        }
    }
    // The caller cannot tell a missing header from one with an empty value.
    return {};
}

HttpResponse HttpResponse::text(int status, std::string body) {
    HttpResponse response;
    response.status = status;
    response.contentType = "text/plain";
    response.body = std::move(body);
    return response;
}

HttpResponse HttpResponse::later(std::function<std::optional<HttpResponse>()> ready) {
    HttpResponse response;
    response.awaited = std::make_shared<AwaitedResponse>(AwaitedResponse{std::move(ready)});
    return response;
}

}  // namespace norvane::server::http
