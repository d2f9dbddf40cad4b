#include "server/web/web_answers.h"

#include "server/web/json_text.h"

namespace norvane::server::web {

namespace {

constexpr const char* kRetryAfter = "5";

}  // namespace

http::HttpResponse guarded(http::HttpResponse response) {
    response.headers.emplace_back("Cache-Control", "no-store");
    response.headers.emplace_back("X-Content-Type-Options", "nosniff");
    response.headers.emplace_back("X-Frame-Options", "DENY");
    response.headers.emplace_back("Referrer-Policy", "no-referrer");
    return response;
}

http::HttpResponse json(int status, std::string body) {
    http::HttpResponse response;
    response.status = status;
    response.contentType = "application/json";
    response.body = std::move(body);
    return guarded(std::move(response));
}

http::HttpResponse failure(int status, std::string_view code, std::string_view detail) {
    http::HttpResponse response =
        json(status, "{\"error\":" + jsonQuoted(code) + ",\"detail\":" + jsonQuoted(detail) + "}");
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

std::string jsonBool(bool value) {
    return value ? "true" : "false";
}

std::string pagesJson(const std::vector<WebPage>& pages) {
    std::string text = "[";
    for (const WebPage& page : pages) {
        text += (text.size() > 1 ? "," : "") + std::string("{\"width\":") +
                std::to_string(page.width) + ",\"height\":" + std::to_string(page.height) +
                ",\"dpi\":" + std::to_string(page.dpi) +
                ",\"type\":" + jsonQuoted(page.contentType) +
                ",\"searchable\":" + jsonBool(page.text.has_value()) + "}";
    }
    return text + "]";
}

std::string field(const std::map<std::string, std::string>& fields, const std::string& name) {
    const auto found = fields.find(name);
    return found == fields.end() ? std::string() : found->second;
}

}  // namespace norvane::server::web
