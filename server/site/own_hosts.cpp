/*
 * Decides whether the Host value of a request means this server. hostPartOf reduces the value to a
 * plain name or address, which accepts() looks up among the names gathered by the constructor,
 * then compares with the machine's addresses or the announced name. Names are lowered and
 * addresses reprinted before they are compared, so that different spellings meet. The interface
 * addresses and the announced name are cached under mutex_ and looked up again once kLookAgain has
 * passed.
 */
#include "server/site/own_hosts.h"

#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <boost/asio/ip/address.hpp>
#include <cctype>
#include <fstream>
#include <optional>
#include <sstream>

namespace norvane::server::site {

namespace {

namespace ip = boost::asio::ip;

std::string lowered(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

bool digitsOnly(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](unsigned char c) { return std::isdigit(c) != 0; });
}

bool nameCharacters(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return std::isalnum(c) != 0 || c == '.' || c == '-' || c == '_';
    });
}

// A name as it is compared: lower case, without the final dot of a fully qualified name.
std::string normalName(std::string_view name) {
    if (name.ends_with('.')) {
        name.remove_suffix(1);
    }
    return lowered(name);
}

// An address without its IPv6 scope, an IPv4-mapped IPv6 address as the IPv4 one. Only the
// characters of an address are looked at: the parser stops at a NUL, a request's bytes do not.
std::optional<ip::address> addressOf(std::string_view text) {
    // "fe80::1%eth0" splits into "fe80::1" and the scope "eth0". Without a % the whole text is the
    // address and the empty scope passes the check below.
    const std::size_t zone = text.find('%');
    const std::string_view scope =
        zone == std::string_view::npos ? std::string_view() : text.substr(zone + 1);
    text = text.substr(0, zone);
    const bool addressCharacters =
        !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
            return std::isxdigit(c) != 0 || c == ':' || c == '.';
        });
    const bool scopeCharacters = std::all_of(scope.begin(), scope.end(), [](unsigned char c) {
        return std::isalnum(c) != 0 || c == '_' || c == '-' || c == '.';
    });
    if (!addressCharacters || !scopeCharacters) {
        return std::nullopt;
    }
    boost::system::error_code error;
    const ip::address address = ip::make_address(std::string(text), error);
    if (error) {
        return std::nullopt;
    }
    if (address.is_v6()) {
        const ip::address_v6 v6 = address.to_v6();
        if (v6.is_v4_mapped()) {
            return ip::make_address_v4(ip::v4_mapped, v6);
        }
        // Built from the bytes alone, which leaves the scope at zero; address_v6 compares scopes
        // too.
        return ip::address_v6(v6.to_bytes());
    }
    return address;
}

std::vector<std::string> readInterfaceAddresses() {
    std::vector<std::string> addresses;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        // A failed read gives an empty list, which ownAddress takes as a reason to read again at
        // the next question.
        return addresses;
    }
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // An interface may be listed without any address.
        if (entry->ifa_addr == nullptr) {
            continue;
        }
        if (entry->ifa_addr->sa_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            addresses.push_back(ip::address_v4(ntohl(in->sin_addr.s_addr)).to_string());
        } else if (entry->ifa_addr->sa_family == AF_INET6) {
            const auto* in = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
            // Only the bytes are taken, not sin6_scope_id, so a link-local address matches what
            // addressOf makes of a request's text.
            ip::address_v6::bytes_type bytes;
            std::copy(std::begin(in->sin6_addr.s6_addr), std::end(in->sin6_addr.s6_addr),
                      bytes.begin());
            addresses.push_back(ip::address_v6(bytes).to_string());
        }
    }
    ::freeifaddrs(list);
    return addresses;
}

// The names /etc/hosts gives this host beside `hostName`: the fully qualified one that Debian's
// installer writes there ("127.0.1.1 scan.example.org scan"), and any alias. No name server is
// asked: that could hold the start for long, and a name server's answer is what a rebinding
// attack controls.
std::vector<std::string> namesInHostsFile(const std::string& hostName) {
    std::vector<std::string> names;
    std::ifstream hosts("/etc/hosts");
    std::string line;
    while (std::getline(hosts, line)) {
        line = line.substr(0, line.find('#'));
        std::istringstream fields(line);
        std::string address;
        fields >> address;
        std::vector<std::string> onLine;
        for (std::string name; fields >> name;) {
            onLine.push_back(normalName(name));
        }
        // Expects hostName in lower case and without a domain, as the constructor passes it. For
        // "scan", the name "scan.example.org" matches by its first label, while
        // "scanner.example.org" does not.
        const bool ours = std::any_of(onLine.begin(), onLine.end(), [&](const std::string& name) {
            return name == hostName || name.substr(0, name.find('.')) == hostName;
        });
        if (ours) {
            // One match takes over the whole line, which is how the aliases get in.
            names.insert(names.end(), onLine.begin(), onLine.end());
        }
    }
    return names;
}

}  // namespace

// Gives the host without its port, or an empty string for a malformed value: "Scan.Local:8080"
// gives "scan.local", "[::1]:8080" gives "::1", and "scan:x" gives nothing. The port must be
// digits but is not compared with anything; an empty one, as in "scan:", passes.
std::string hostPartOf(std::string_view host) {
    while (!host.empty() && (host.front() == ' ' || host.front() == '\t')) {
        host.remove_prefix(1);
    }
    while (!host.empty() && (host.back() == ' ' || host.back() == '\t')) {
        host.remove_suffix(1);
    }
    if (host.starts_with('[')) {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos) {
            return {};
        }
        const std::string_view after = host.substr(close + 1);
        if (!after.empty() && (!after.starts_with(':') || !digitsOnly(after.substr(1)))) {
            return {};
        }
        const std::optional<ip::address> address = addressOf(host.substr(1, close - 1));
        return address ? address->to_string() : std::string();
    }
    // Has to come before the split at the first colon, which would take "2001:db8::1" apart as a
    // name with a port.
    if (std::count(host.begin(), host.end(), ':') > 1) {
        // An IPv6 address without its brackets, as a few clients send it.
        const std::optional<ip::address> address = addressOf(host);
        return address ? address->to_string() : std::string();
    }
    const std::size_t colon = host.find(':');
    if (colon != std::string_view::npos && !digitsOnly(host.substr(colon + 1))) {
        return {};
    }
    const std::string_view name = host.substr(0, colon);
    // An IPv4 address also passes as name characters and comes back as text; accepts() tells the
    // two apart afterwards.
    return nameCharacters(name) ? normalName(name) : std::string();
}

OwnHosts::OwnHosts(const std::string& hostName, const std::vector<std::string>& extraNames,
                   AnnouncedName announcedName)
    : announcedName_(std::move(announcedName)) {
    const std::string full = normalName(hostName);
    // "Scan.example.org" gives the full name "scan.example.org", the bare name "scan" and, below,
    // "scan.local".
    const std::string bare = full.substr(0, full.find('.'));
    for (const std::string& name : {std::string("localhost"), full, bare, bare + ".local"}) {
        if (nameCharacters(name)) {
            names_.insert(name);
        }
    }
    for (const std::string& name : namesInHostsFile(bare)) {
        names_.insert(name);
    }
    for (const std::string& name : extraNames) {
        // An address is kept as hostPartOf leaves one: without brackets, in its usual form.
        const std::optional<ip::address> address =
            addressOf(name.starts_with('[') ? hostPartOf(name) : name);
        names_.insert(address ? address->to_string() : normalName(name));
    }
}

bool OwnHosts::accepts(std::string_view host, const std::string& localAddress) const {
    // A request without a Host value, as HTTP/1.0 allows, names no host that could be foreign, so
    // it is accepted.
    if (host.find_first_not_of(" \t") == std::string_view::npos) {
        return true;
    }
    const std::string part = hostPartOf(host);
    if (part.empty()) {
        return false;
    }
    // The methods here only read names_ once it is built, so this lookup takes no lock.
    if (names_.contains(part)) {
        return true;
    }
    // Addresses are settled by ownAddress alone; the announced name is asked about names only.
    if (addressOf(part)) {
        return ownAddress(part, localAddress);
    }
    return announced(part);
}

bool OwnHosts::ownAddress(const std::string& literal, const std::string& localAddress) const {
    const std::optional<ip::address> address = addressOf(literal);
    if (!address) {
        return false;
    }
    // These comparisons need neither the lock nor a system call. A localAddress that does not
    // parse gives no value and so equals no address.
    if (address->is_loopback() || address == addressOf(localAddress)) {
        return true;
    }
    // Reads the cached list, so it may be called only with mutex_ held.
    const auto listed = [&] {
        return std::any_of(interfaceAddresses_.begin(), interfaceAddresses_.end(),
                           [&](const std::string& own) { return addressOf(own) == address; });
    };
    std::lock_guard lock(mutex_);
    // A hit counts however old the list is; only a miss can lead to a new read.
    if (listed()) {
        return true;
    }
    const Clock::time_point now = Clock::now();
    // Keeps a run of requests for foreign addresses from reading the interfaces each time. In
    // exchange, an address added just after a read may be refused until kLookAgain has passed. An
    // empty list, as at the first question, is not held to the wait.
    if (!interfaceAddresses_.empty() && now - addressesRead_ < kLookAgain) {
        return false;
    }
    interfaceAddresses_ = readInterfaceAddresses();
    addressesRead_ = now;
    return listed();
}

bool OwnHosts::announced(const std::string& name) const {
    if (!announcedName_) {
        return false;
    }
    // The callback below runs with the lock held, so other threads that need either cache wait
    // until it returns.
    std::lock_guard lock(mutex_);
    const Clock::time_point now = Clock::now();
    // The default time point stands for "not asked yet". It needs its own test, since a clock that
    // started recently could make the difference smaller than kLookAgain.
    if (announcedRead_ == Clock::time_point{} || now - announcedRead_ >= kLookAgain) {
        announced_ = normalName(announcedName_());
        announcedRead_ = now;
    }
    // An empty announced name matches nothing, and it is cached like any other answer.
    return !announced_.empty() && announced_ == name;
}

}  // namespace norvane::server::site
