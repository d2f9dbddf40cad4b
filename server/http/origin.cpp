/*
 * Judges a request by its Origin, Host and Content-Type headers, after trimming blanks and
 * lowering case so that spelling does not matter.
 */
#include "server/http/origin.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace norvane::server::http {

namespace {

std::string lowered(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    // A character other than a blank was found above, so the search from the end finds one too.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The type without its parameters, lower case: "text/xml; charset=utf-8" gives "text/xml".
std::string mediaType(std::string_view contentType) {
    return lowered(trimmed(contentType.substr(0, contentType.find(';'))));
}

}  // namespace

bool fromOwnOrigin(const HttpRequest& request) {
    const std::string origin = request.header("Origin");
    if (origin.empty()) {
        return true;
    }
    const std::string own = std::string(request.secure ? "https://" : "http://") +
                            std::string(trimmed(request.header("Host")));
    return lowered(trimmed(origin)) == lowered(own);
}

bool xmlContentType(std::string_view contentType) {
    const std::string type = mediaType(contentType);
    // "application/soap+xml" passes by its suffix; "+xml" alone has no slash and does not.
    return type == "text/xml" || type == "application/xml" ||
           (type.ends_with("+xml") && type.find('/') != std::string::npos);
}

bool programBodyType(std::string_view contentType) {
    const std::string type = mediaType(contentType);
    // The type is already lowered and without parameters, and passing it through mediaType again
    // changes nothing. Every multipart type is refused, not form-data alone.
    return type.empty() || xmlContentType(type) ||
           (type != "text/plain" && !type.starts_with("multipart/"));
}

}  // namespace norvane::server::http
