#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace norvane::server::web {

// A page's id as a route or a form gives it: 1 to 15 decimal digits, nothing else.
std::optional<std::uint64_t> pageIdOf(std::string_view text);

// The ids of a comma-separated list such as "3,1,2", each once and at most `most` of them, in
// their order; nothing for an empty list, an empty or malformed item, an id given twice, or more
// than `most`.
std::optional<std::vector<std::uint64_t>> pageIdList(std::string_view text, std::size_t most);

}  // namespace norvane::server::web
