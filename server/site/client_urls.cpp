/*
 * Builds the URLs sent back to a client from its own Host header, or from this host's .local name
 * when the header does not pass plainHost.
 */
#include "server/site/client_urls.h"

#include <algorithm>
#include <cctype>

namespace norvane::server::site {

namespace {

std::string schemeOf(const http::HttpRequest& request) {
    return request.secure ? "https://" : "http://";
}

}  // namespace

bool plainHost(const std::string& host) {
    // The allowed characters leave out slashes, quotes and blanks, so a header cannot add a path
    // or markup to the URL. The cast matters because isalnum is undefined for negative values.
    return !host.empty() && host.size() < 256 && std::all_of(host.begin(), host.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' ||
               c == '[' || c == ']';
    });
}

std::string originOf(const http::HttpRequest& request, const std::string& hostName) {
    const std::string host = request.header("Host");
    return schemeOf(request) +
           (plainHost(host) ? host : hostName + ".local:" + std::to_string(request.localPort));
}

std::string scanPageUrlOf(const http::HttpRequest& request, const std::string& uuid,
                          bool onBasePort, std::uint16_t basePort, const std::string& hostName) {
    const std::string page = "/?scanner=" + uuid;
    if (onBasePort) {
        return page;
    }
    std::string host = request.header("Host");
    if (!plainHost(host)) {
        host = hostName + ".local";
    }
    // The host without the port it names (an IPv6 address keeps its brackets' colons).
    const std::size_t colon = host.rfind(':');
    // "scan:8081" is cut to "scan" and "[fe80::1]:8081" to "[fe80::1]"; in a bare "[fe80::1]" a
    // bracket follows the last colon, so nothing is cut.
    if (colon != std::string::npos && host.find(']', colon) == std::string::npos) {
        host.resize(colon);
    }
    return schemeOf(request) + host + ":" + std::to_string(basePort) + page;
}

}  // namespace norvane::server::site
