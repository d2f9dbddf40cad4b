#pragma once

#include <cstdint>
#include <string>

#include "server/http/http_message.h"

namespace norvane::server::site {

// The addresses an answer names, as the client reached the server: under the name and port it
// used, HTTPS for HTTPS, so that a client is never sent over to another address or to plain HTTP.

// Whether a Host header is fit to be sent back: a name or address with an optional port.
bool plainHost(const std::string& host);

// "http://HOST[:PORT]" (https over TLS) from the request's Host header; this host's name
// `hostName` ".local" and the port reached when the header is unfit.
std::string originOf(const http::HttpRequest& request, const std::string& hostName);

// The web page with the device `uuid` chosen: on the base port, a path; on a scanner's own
// port, the base port `basePort` of the same host.
std::string scanPageUrlOf(const http::HttpRequest& request, const std::string& uuid,
                          bool onBasePort, std::uint16_t basePort, const std::string& hostName);

}  // namespace norvane::server::site
