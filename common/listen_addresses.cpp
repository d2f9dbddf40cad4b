/*
 * Parses the list in one pass and returns all of it or nothing: the first bad entry drops the
 * addresses gathered before it.
 */
#include "common/listen_addresses.h"

#include <asio/ip/address.hpp>

#include "common/address_list_text.h"

namespace norvane {

std::optional<std::vector<std::string>> parseListenAddresses(std::string_view text,
                                                             std::string& error) {
    std::vector<std::string> addresses;
    for (const std::string_view entry : splitAddressList(text)) {
        std::error_code invalid;
        const auto address = asio::ip::make_address(std::string(entry), invalid);
        if (invalid) {
            error = "Not an IPv4 or IPv6 address to listen on: " + std::string(entry);
            return std::nullopt;
        }
        addresses.push_back(address.to_string());
    }
    // Text without entries gives an empty list, which is not the same as the nullopt of a bad
    // entry.
    return addresses;
}

}  // namespace norvane
