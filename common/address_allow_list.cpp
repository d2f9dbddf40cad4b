#include "common/address_allow_list.h"

#include <asio/ip/address.hpp>
#include <charconv>

#include "common/address_list_text.h"

namespace norvane {

namespace {

struct ParsedAddress {
    std::vector<std::uint8_t> bytes;
    bool v4 = false;
};

// An IPv4-mapped IPv6 address becomes the IPv4 address it carries.
std::optional<ParsedAddress> parseAddress(std::string_view text) {
    std::error_code error;
    auto address = asio::ip::make_address(std::string(text), error);
    if (error) {
        return std::nullopt;
    }
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    }
    if (address.is_v4()) {
        const auto bytes = address.to_v4().to_bytes();
        return ParsedAddress{{bytes.begin(), bytes.end()}, true};
    }
    const auto bytes = address.to_v6().to_bytes();
    return ParsedAddress{{bytes.begin(), bytes.end()}, false};
}

}  // namespace

std::optional<AddressAllowList> AddressAllowList::parse(std::string_view text, std::string& error) {
    AddressAllowList list;
    for (const std::string_view entry : splitAddressList(text)) {
        if (entry == "any") {
            list.networks_.push_back({std::vector<std::uint8_t>(16), true, 0});
            list.networks_.push_back({std::vector<std::uint8_t>(16), false, 0});
            continue;
        }
        const auto slash = entry.find('/');
        const auto address = parseAddress(entry.substr(0, slash));
        if (!address) {
            error = "Not an address or network: " + std::string(entry);
            return std::nullopt;
        }
        const unsigned width = address->v4 ? 32 : 128;
        unsigned prefix = width;
        if (slash != std::string_view::npos) {
            const std::string_view digits = entry.substr(slash + 1);
            const auto [end, failure] =
                std::from_chars(digits.data(), digits.data() + digits.size(), prefix);
            if (digits.empty() || failure != std::errc{} || end != digits.data() + digits.size()) {
                error = "Not an address or network: " + std::string(entry);
                return std::nullopt;
            }
            // "::ffff:10.0.0.0/104" is the IPv4 network 10.0.0.0/8.
            const bool mappedV4 = address->v4 && entry.substr(0, slash).find(':') != entry.npos;
            if (mappedV4) {
                if (prefix < 96 || prefix > 128) {
                    error = "Prefix length out of range: " + std::string(entry);
                    return std::nullopt;
                }
                prefix -= 96;
            }
        }
        if (prefix > width) {
            error = "Prefix length out of range: " + std::string(entry);
            return std::nullopt;
        }
        list.networks_.push_back({address->bytes, address->v4, prefix});
    }
    return list;
}

AddressAllowList AddressAllowList::localNetworks() {
    std::string unused;
    return *parse(
        "127.0.0.0/8 10.0.0.0/8 172.16.0.0/12 192.168.0.0/16 169.254.0.0/16 "
        "::1 fc00::/7 fe80::/10",
        unused);
}

bool AddressAllowList::contains(const Network& network, const Network& peer) {
    if (network.v4 != peer.v4) {
        return false;
    }
    const unsigned wholeBytes = network.prefix / 8;
    for (unsigned i = 0; i < wholeBytes; ++i) {
        if (network.bytes[i] != peer.bytes[i]) {
            return false;
        }
    }
    const unsigned restBits = network.prefix % 8;
    if (restBits == 0) {
        return true;
    }
    const auto mask = static_cast<std::uint8_t>(0xFF << (8 - restBits));
    return (network.bytes[wholeBytes] & mask) == (peer.bytes[wholeBytes] & mask);
}

bool AddressAllowList::allows(std::string_view address) const {
    if (networks_.empty()) {
        return true;
    }
    const auto parsed = parseAddress(address);
    if (!parsed) {
        return false;
    }
    const Network peer{parsed->bytes, parsed->v4, 0};
    for (const Network& network : networks_) {
        if (contains(network, peer)) {
            return true;
        }
    }
    return false;
}

}  // namespace norvane
