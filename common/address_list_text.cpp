#include "common/address_list_text.h"

namespace norvane {

std::vector<std::string_view> splitAddressList(std::string_view text) {
    std::vector<std::string_view> entries;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find_first_of(", \t\r\n", start);
        const auto length = (end == std::string_view::npos ? text.size() : end) - start;
        if (length > 0) {
            entries.push_back(text.substr(start, length));
        }
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return entries;
}

}  // namespace norvane
