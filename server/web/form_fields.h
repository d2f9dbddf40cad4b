#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace norvane::server::web {

// The fields of an application/x-www-form-urlencoded body or a query ("a=1&b=x%20y"), the first
// of each name kept. Nothing when the text is malformed (a bad %-escape) or holds more than
// `maxFields` fields: the fields come from any peer.
std::optional<std::map<std::string, std::string>> parseFormFields(std::string_view text,
                                                                  std::size_t maxFields = 32);

// A whole non-negative decimal number below a million; nothing for anything else.
std::optional<int> smallNumber(std::string_view text);

}  // namespace norvane::server::web
