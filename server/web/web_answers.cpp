/*
 * Builds the HTTP answers and the JSON of the page's routes. json() and fileAnswer() pass their
 * response through guarded() as the last step, and failure() is made with json(), so all three
 * carry the common headers.
 */
#include "server/web/web_answers.h"

namespace norvane::server::web {

namespace {

// In seconds, as Retry-After counts them.
constexpr const char* kRetryAfter = "5";

}  // namespace

// Appends without looking for earlier values, so a response should pass through once only.
http::HttpResponse guarded(http::HttpResponse response) {
    response.headers.emplace_back("Cache-Control", "no-store");
    response.headers.emplace_back("X-Content-Type-Options", "nosniff");
    response.headers.emplace_back("X-Frame-Options", "DENY");
    response.headers.emplace_back("Referrer-Policy", "no-referrer");
    return response;
}

std::string jsonText(const Json& body) {
    return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

http::HttpResponse json(int status, const Json& body) {
    http::HttpResponse response;
    response.status = status;
    response.contentType = "application/json";
    response.body = jsonText(body);
    return guarded(std::move(response));
}

http::HttpResponse failure(int status, std::string_view code, std::string_view detail) {
    http::HttpResponse response = json(status, {{"error", code}, {"detail", detail}});
    // A 503 tells of a passing state, so the browser also learns when to ask again.
    if (status == 503) {
        response.headers.emplace_back("Retry-After", kRetryAfter);
    }
    return response;
}

http::HttpResponse fileAnswer(const WebPage& page) {
    http::HttpResponse response;
    response.contentType = page.contentType;
    response.file = page.file;
    return guarded(std::move(response));
}

Json pagesJson(const std::vector<WebPage>& pages) {
    // Made an array at once, so that a document without pages gives [] and not null.
    Json list = Json::array();
    for (const WebPage& page : pages) {
        // The file's path is left out, and of the text only its presence is told.
        list.push_back({{"id", page.id},
                        {"width", page.width},
                        {"height", page.height},
                        {"dpi", page.dpi},
                        {"turn", page.quarterTurns},
                        {"type", page.contentType},
                        {"searchable", page.text.has_value()}});
    }
    return list;
}

std::string field(const std::map<std::string, std::string>& fields, const std::string& name) {
    const auto found = fields.find(name);
    // A missing field and one sent empty look the same to the caller.
    return found == fields.end() ? std::string() : found->second;
}

}  // namespace norvane::server::web
