#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvane {

// The client addresses a server accepts: single IPv4 or IPv6 addresses and networks in CIDR
// form ("192.168.1.0/24", "fd00::/8"). An empty list accepts everyone. An IPv4 peer that reaches
// a dual-stack socket shows up as an IPv4-mapped IPv6 address (::ffff:a.b.c.d); it is matched as
// the IPv4 address it stands for, so IPv4 entries work on such sockets too.
class AddressAllowList {
  public:
    // Entries separated by commas and/or blanks; the entry "any" stands for every IPv4 and IPv6
    // address. Returns nothing and sets `error` (naming the entry) on an entry that is not an
    // address or has a prefix length out of range.
    static std::optional<AddressAllowList> parse(std::string_view text, std::string& error);
    // The peers of a local network only: loopback, the private IPv4 networks (10/8, 172.16/12,
    // 192.168/16), IPv4 and IPv6 link-local addresses (169.254/16, fe80::/10) and IPv6 unique
    // local addresses (fc00::/7). What a server admits when nobody chose otherwise.
    static AddressAllowList localNetworks();

    bool empty() const { return networks_.empty(); }
    // `address` as text, IPv4 or IPv6; text that is no address is never allowed by a list.
    bool allows(std::string_view address) const;

  private:
    struct Network {
        // Sixteen bytes; IPv4 in the first four.
        std::vector<std::uint8_t> bytes;
        bool v4 = false;
        unsigned prefix = 0;
    };
    static bool contains(const Network& network, const Network& peer);

    std::vector<Network> networks_;
};

}  // namespace norvane
