#pragma once

#include <optional>
#include <string_view>

namespace norvane::client {

// A whole number as the client takes it from a command-line value, an edit or the settings store:
// an optional sign and decimal digits, nothing else, within the range of a 32-bit integer.
std::optional<int> parseWholeNumber(std::string_view text);

}  // namespace norvane::client
