#include "tests/free_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>

namespace norvane::testing {

namespace {

// How many ports after a free one are free as well: a server's scanners' own ports.
constexpr int kFollowingPortsKeptFree = 8;

bool bindsTo(int family, const sockaddr* address, socklen_t length) {
    const int probe = ::socket(family, SOCK_STREAM, 0);
    if (probe < 0) {
        // A machine without this family has nothing on the port in it either.
        return true;
    }
    const int only = 1;
    if (family == AF_INET6) {
        ::setsockopt(probe, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
    }
    const bool bound = ::bind(probe, address, length) == 0;
    ::close(probe);
    return bound;
}

// Free on every address of both families, so that a server listening on any of them can take it.
bool portIsFree(std::uint16_t port) {
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_addr.s_addr = htonl(INADDR_ANY);
    v4.sin_port = htons(port);
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_addr = in6addr_any;
    v6.sin6_port = htons(port);
    return bindsTo(AF_INET, reinterpret_cast<const sockaddr*>(&v4), sizeof v4) &&
           bindsTo(AF_INET6, reinterpret_cast<const sockaddr*>(&v6), sizeof v6);
}

}  // namespace

std::uint16_t freeLoopbackPort() {
    // Below the ephemeral range, where no outgoing connection of a test running beside this one
    // takes the port, or the ones after it on which the server serves each scanner.
    constexpr int kFirst = 10000;
    constexpr int kLast = 32000;
    static std::minstd_rand pick(static_cast<unsigned>(::getpid()) ^
                                 static_cast<unsigned>(std::random_device{}()));
    std::uniform_int_distribution<int> start(kFirst, kLast - kFollowingPortsKeptFree);
    for (;;) {
        const int base = start(pick);
        bool allFree = true;
        for (int port = base; allFree && port <= base + kFollowingPortsKeptFree; ++port) {
            allFree = portIsFree(static_cast<std::uint16_t>(port));
        }
        if (allFree) {
            return static_cast<std::uint16_t>(base);
        }
    }
}

}  // namespace norvane::testing
