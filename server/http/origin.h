#pragma once

#include <string_view>

#include "server/http/http_message.h"

namespace norvane::server::http {

// Whether a request comes from no web page of another origin: it carries no Origin header (as
// eSCL clients and other programs send none), or the one of the address it reached (its scheme
// and its Host). A browser sends Origin with every request that may change something, so a
// page of another site that makes a visitor's browser send such a request is told apart here;
// "null" (a sandboxed page, a local file) is another origin.
bool fromOwnOrigin(const HttpRequest& request);

// Whether a Content-Type names XML: text/xml, application/xml or a type with the suffix +xml,
// parameters such as the charset aside.
bool xmlContentType(std::string_view contentType);

// Whether a body of this Content-Type may be a document a program sent: none is given, it is
// XML, or it is any type but text/plain and multipart/form-data, which forms and script of a
// web page send without asking the server first, and which a body made to look like XML comes
// as from there. (SANE's escl backend sends its XML as application/x-www-form-urlencoded, its
// HTTP library's default: that type is left to the Origin check.)
bool programBodyType(std::string_view contentType);

}  // namespace norvane::server::http
