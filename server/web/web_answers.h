#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "server/http/http_message.h"
#include "server/web/web_json.h"
#include "server/web/web_scan.h"

namespace norvane::server::web {

// Headers every answer of the page carries: nothing is cached (pages are private), no content
// is sniffed into another type, and no other site frames the page.
http::HttpResponse guarded(http::HttpResponse response);
// The JSON document as the answer's body. Text from drivers and peers may be no UTF-8: such
// bytes become U+FFFD rather than failing the answer.
http::HttpResponse json(int status, const Json& body);
std::string jsonText(const Json& body);
// An answer the page shows in the browser's language: `code` is what it looks up.
http::HttpResponse failure(int status, std::string_view code, std::string_view detail = {});
// A page's file, as it was scanned.
http::HttpResponse fileAnswer(const WebPage& page);

// The pages as the page's routes list them, in the document's order.
Json pagesJson(const std::vector<WebPage>& pages);
// A form field's value; empty when the form has none.
std::string field(const std::map<std::string, std::string>& fields, const std::string& name);

}  // namespace norvane::server::web
