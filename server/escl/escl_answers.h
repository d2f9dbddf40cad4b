#pragma once

#include <string>

#include "server/http/http_message.h"

namespace norvane::server::escl {

// An XML document of the protocol.
http::HttpResponse xmlAnswer(std::string document);
// 503 with Retry-After, so that clients ask again: the device list is not complete yet, or the
// scanner is in use.
http::HttpResponse comeBackLater(std::string text);

}  // namespace norvane::server::escl
