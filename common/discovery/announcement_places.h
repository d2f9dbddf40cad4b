#pragma once

#include <avahi-common/address.h>

#include <string>
#include <vector>

namespace norvane::discovery {

// Where a service is announced: on one network interface (its index) or on every one
// (AVAHI_IF_UNSPEC), over IPv4, IPv6 or both (AVAHI_PROTO_UNSPEC).
struct AnnouncementPlace {
    AvahiIfIndex interface = AVAHI_IF_UNSPEC;
    AvahiProtocol protocol = AVAHI_PROTO_UNSPEC;
    bool operator==(const AnnouncementPlace&) const = default;
};

// The places of a server that listens on `addresses` (IPv4 or IPv6 literals; none: every address):
// the interface that holds each address, over its address family only, so that no client is sent
// where the server does not listen; "0.0.0.0" and "::" stand for every interface of their family.
// An address no interface holds has no place; the list may then be empty.
std::vector<AnnouncementPlace> announcementPlaces(const std::vector<std::string>& addresses);

}  // namespace norvane::discovery
