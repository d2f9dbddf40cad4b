#pragma once

#include <string>
#include <string_view>

namespace norvane::server::web {

// `text` as a JSON string with its quotes: device names come from drivers, so every character
// that could end the string or the document is escaped.
std::string jsonQuoted(std::string_view text);

}  // namespace norvane::server::web
