#pragma once

#include <string_view>
#include <vector>

namespace norvane {

// The entries of a list of addresses as people write it, separated by commas and/or blanks
// ("10.0.0.5, 192.168.1.0/24 ::1"); empty entries are left out.
std::vector<std::string_view> splitAddressList(std::string_view text);

}  // namespace norvane
