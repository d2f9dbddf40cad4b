#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace norvane::server::site {

// The names and addresses under which this server may be asked for: a request whose Host header
// names anything else is refused, so that a web page whose own name was made to point at the
// server (DNS rebinding) gets nothing from it, although its requests reach the server and look
// same-origin to the browser.
//
// Accepted: an IP literal of the server (a loopback address, the address the request reached, or
// one of the host's interfaces), the host's name, its fully qualified name, NAME.local, the name
// the DNS-SD announcement uses (`announcedName`, asked when nothing else matched), "localhost",
// and the names the administrator adds. Names match without regard to case and to a final dot;
// a port after the name or address is not looked at. A request without Host (HTTP/1.0) is served.
class OwnHosts {
  public:
    using AnnouncedName = std::function<std::string()>;
    using Clock = std::chrono::steady_clock;

    OwnHosts(const std::string& hostName, const std::vector<std::string>& extraNames,
             AnnouncedName announcedName = {});

    // `host` is the Host header's value, `localAddress` the address the request reached.
    bool accepts(std::string_view host, const std::string& localAddress) const;

  private:
    bool ownAddress(const std::string& literal, const std::string& localAddress) const;
    bool announced(const std::string& name) const;

    std::set<std::string> names_;
    AnnouncedName announcedName_;
    // What changes while the server runs is looked up again at most this often, on a miss.
    static constexpr std::chrono::seconds kLookAgain{10};
    mutable std::mutex mutex_;
    mutable std::vector<std::string> interfaceAddresses_;
    mutable Clock::time_point addressesRead_;
    mutable std::string announced_;
    mutable Clock::time_point announcedRead_;
};

// The host part of a Host header ("[::1]:8910" gives "::1", "Scan.Local.:80" "scan.local"),
// lower case, an address in its usual form without an IPv6 zone ("%25eth0"). Empty when the
// header is malformed.
std::string hostPartOf(std::string_view host);

}  // namespace norvane::server::site
