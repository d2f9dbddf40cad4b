#pragma once

#include <avahi-client/lookup.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/discovery/avahi_connection.h"

namespace norvane::discovery {

// A service found on the local network, resolved to an address one can connect to.
struct FoundService {
    // The escaped full name (instance, type and domain): one service, however many interfaces and
    // protocols it was seen on.
    std::string fullName;
    std::string name;  // the instance name as announced, UTF-8
    std::string type;
    std::string domain;
    std::string hostName;
    // An IP literal: IPv4 when the service has one; an IPv6 link-local address carries its
    // interface ("fe80::1%eth0").
    std::string address;
    std::uint16_t port = 0;
    std::vector<std::pair<std::string, std::string>> txt;
    bool operator==(const FoundService&) const = default;
};

// Browses the local network for one service type through avahi-daemon. `found` reports a service
// once it is resolved, and again when its address or port changes; `gone` when it was withdrawn
// or the daemon went away. Both are called on the discovery thread.
class ServiceBrowser {
  public:
    struct Listener {
        std::function<void(const FoundService&)> found;
        std::function<void(const FoundService&)> gone;
    };

    ServiceBrowser(std::string type, Listener listener, DiscoveryReporter report);
    ~ServiceBrowser();
    ServiceBrowser(const ServiceBrowser&) = delete;
    ServiceBrowser& operator=(const ServiceBrowser&) = delete;

  private:
    // One sighting of a service: on one interface, over one protocol.
    struct Sighting {
        ServiceBrowser* owner;
        std::string fullName;
        AvahiServiceResolver* resolver = nullptr;
        std::optional<FoundService> resolved;
        bool inet6 = false;
    };
    using SightingKey = std::pair<AvahiIfIndex, AvahiProtocol>;
    struct Service {
        std::map<SightingKey, std::unique_ptr<Sighting>> sightings;
        std::optional<FoundService> reported;
    };

    static void browseCallback(AvahiServiceBrowser* browser, AvahiIfIndex interface,
                               AvahiProtocol protocol, AvahiBrowserEvent event, const char* name,
                               const char* type, const char* domain, AvahiLookupResultFlags flags,
                               void* self);
    static void resolveCallback(AvahiServiceResolver* resolver, AvahiIfIndex interface,
                                AvahiProtocol protocol, AvahiResolverEvent event, const char* name,
                                const char* type, const char* domain, const char* hostName,
                                const AvahiAddress* address, std::uint16_t port,
                                AvahiStringList* txt, AvahiLookupResultFlags flags, void* sighting);
    void onClientState(AvahiClient* client, AvahiClientState state);
    void serviceAppeared(AvahiIfIndex interface, AvahiProtocol protocol, const char* name,
                         const char* type, const char* domain);
    void serviceRemoved(AvahiIfIndex interface, AvahiProtocol protocol, const char* name,
                        const char* type, const char* domain);
    // Reports what changed for the service: its best address, or that it is gone.
    void settle(const std::string& fullName);
    void forgetAll();

    const std::string type_;
    const Listener listener_;
    DiscoveryReporter report_;
    AvahiServiceBrowser* browser_ = nullptr;
    std::map<std::string, Service> services_;
    AvahiConnection connection_;
};

}  // namespace norvane::discovery
