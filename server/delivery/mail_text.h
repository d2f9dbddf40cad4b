#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace norvane::server::delivery {

// A header's text as mail carries it: ASCII as it is, anything else as RFC 2047 encoded words
// ("=?UTF-8?B?...?="), each at most 75 characters and never cutting a character in two.
std::string headerText(std::string_view text);

// The time as a mail's Date header gives it (RFC 5322): "Tue, 05 Jan 2027 10:15:00 +0100".
std::string mailDate(std::time_t time);

}  // namespace norvane::server::delivery
