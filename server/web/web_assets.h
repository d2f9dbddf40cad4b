#pragma once

#include <string_view>

namespace norvane::server::web {

// A file of the web page, built into the program so that the page needs nothing but the server.
struct WebAsset {
    std::string_view name;  // "index.html", "app.js", ...
    std::string_view contentType;
    std::string_view bytes;
};

// The asset of that name; nothing for any other name (a name never reaches the file system).
const WebAsset* findWebAsset(std::string_view name);

}  // namespace norvane::server::web
