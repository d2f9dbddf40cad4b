#include "common/discovery/announcement_places.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>

namespace norvane::discovery {

namespace {

// An address as its family and bytes (four for IPv4); an interface named after a '%' is left
// out, since the interface is what is looked for.
struct RawAddress {
    int family = AF_UNSPEC;
    std::array<unsigned char, 16> bytes{};
    bool operator==(const RawAddress&) const = default;
};

std::optional<RawAddress> rawAddress(const std::string& text) {
    RawAddress raw;
    const std::string bare = text.substr(0, text.find('%'));
    if (inet_pton(AF_INET, bare.c_str(), raw.bytes.data()) == 1) {
        raw.family = AF_INET;
        return raw;
    }
    if (inet_pton(AF_INET6, bare.c_str(), raw.bytes.data()) == 1) {
        raw.family = AF_INET6;
        return raw;
    }
    return std::nullopt;
}

std::optional<RawAddress> rawAddress(const sockaddr* address) {
    RawAddress raw;
    if (address == nullptr) {
        return std::nullopt;
    }
    if (address->sa_family == AF_INET) {
        raw.family = AF_INET;
        const auto& v4 = reinterpret_cast<const sockaddr_in*>(address)->sin_addr;
        std::memcpy(raw.bytes.data(), &v4, sizeof v4);
        return raw;
    }
    if (address->sa_family == AF_INET6) {
        raw.family = AF_INET6;
        const auto& v6 = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
        std::memcpy(raw.bytes.data(), &v6, sizeof v6);
        return raw;
    }
    return std::nullopt;
}

bool unspecified(const RawAddress& address) {
    const std::size_t length = address.family == AF_INET ? 4 : 16;
    return std::all_of(address.bytes.begin(), address.bytes.begin() + length,
                       [](unsigned char byte) { return byte == 0; });
}

}  // namespace

std::vector<AnnouncementPlace> announcementPlaces(const std::vector<std::string>& addresses) {
    if (addresses.empty()) {
        return {AnnouncementPlace{}};
    }
    ifaddrs* found = nullptr;
    if (getifaddrs(&found) != 0) {
        found = nullptr;
    }
    const std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> interfaces(found, freeifaddrs);
    std::vector<AnnouncementPlace> places;
    const auto addPlace = [&places](AnnouncementPlace place) {
        if (std::find(places.begin(), places.end(), place) == places.end()) {
            places.push_back(place);
        }
    };
    for (const std::string& text : addresses) {
        const auto wanted = rawAddress(text);
        if (!wanted) {
            continue;
        }
        const AvahiProtocol protocol =
            wanted->family == AF_INET ? AVAHI_PROTO_INET : AVAHI_PROTO_INET6;
        if (unspecified(*wanted)) {
            addPlace({AVAHI_IF_UNSPEC, protocol});
            continue;
        }
        for (const ifaddrs* entry = interfaces.get(); entry != nullptr; entry = entry->ifa_next) {
            if (rawAddress(entry->ifa_addr) == wanted) {
                addPlace({static_cast<AvahiIfIndex>(if_nametoindex(entry->ifa_name)), protocol});
            }
        }
    }
    return places;
}

}  // namespace norvane::discovery
