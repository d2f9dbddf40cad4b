/*
 * Follows one service type on the network and tells the listener about services, not about single
 * sightings. The browser's events add or remove sightings, one per interface and protocol, and a
 * resolver opened for a sighting fills in its address. After a resolver's answer or a removal,
 * settle compares the sightings of that service with what was last reported and calls found or
 * gone. When the client is lost, forgetAll reports the known services gone, and browsing starts
 * afresh once a client runs again. The state in services_ is used on the discovery thread, or in
 * the destructor while that thread is held.
 */
#include "common/discovery/service_browser.h"

#include <avahi-common/domain.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <net/if.h>

namespace norvane::discovery {

namespace {

// The result is the key in services_, so appearing and being removed must build it the same way.
// Joining escapes dots inside the instance name, so "a.b" does not read as two labels; when it
// fails, the parts are simply put together so that there is still a key.
std::string fullNameOf(const char* name, const char* type, const char* domain) {
    char text[AVAHI_DOMAIN_NAME_MAX];
    if (avahi_service_name_join(text, sizeof text, name, type, domain) < 0) {
        return std::string(name) + "." + type + "." + domain;
    }
    return text;
}

// Tests for fe80::/10: the first byte is 0xfe and the top two bits of the second are 10. A second
// byte of 0xbf gives 0x80 after the mask and matches, 0xc0 stays 0xc0 and does not.
bool isLinkLocal(const AvahiAddress& address) {
    return address.proto == AVAHI_PROTO_INET6 && address.data.ipv6.address[0] == 0xfe &&
           (address.data.ipv6.address[1] & 0xc0) == 0x80;
}

// The address as a literal one can connect to from this host.
std::string addressText(const AvahiAddress& address, AvahiIfIndex interface) {
    char text[AVAHI_ADDRESS_STR_MAX];
    avahi_address_snprint(text, sizeof text, &address);
    std::string literal = text;
    char interfaceName[IF_NAMESIZE];
    // A link-local address is ambiguous without its interface. If the index has no name any more,
    // the plain address is returned.
    if (isLinkLocal(address) && if_indextoname(static_cast<unsigned>(interface), interfaceName)) {
        literal += std::string("%") + interfaceName;
    }
    return literal;
}

// A string without "=" has a key but no value and is kept with an empty one; a string avahi cannot
// split is left out. A null list gives no pairs.
std::vector<std::pair<std::string, std::string>> txtPairs(AvahiStringList* txt) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (AvahiStringList* item = txt; item != nullptr; item = avahi_string_list_get_next(item)) {
        char* key = nullptr;
        char* value = nullptr;
        if (avahi_string_list_get_pair(item, &key, &value, nullptr) == 0) {
            pairs.emplace_back(key, value != nullptr ? value : "");
            avahi_free(key);
            avahi_free(value);
        }
    }
    // avahi keeps the record's strings last first.
    return {pairs.rbegin(), pairs.rend()};
}

}  // namespace

ServiceBrowser::ServiceBrowser(std::string type, Listener listener, DiscoveryReporter report)
    : type_(std::move(type)),
      listener_(std::move(listener)),
      report_(std::move(report)),
      connection_(
          "DNS-SD browsing",
          [this](AvahiClient* client, AvahiClientState state) { onClientState(client, state); },
          report_) {
    // Started last, since onClientState may run at once on the discovery thread; it is that
    // handler which creates the browser.
    connection_.start();
}

ServiceBrowser::~ServiceBrowser() {
    // The resolvers are freed before services_ is cleared, because their callbacks point into the
    // sightings. The listener is not told that the services are gone.
    connection_.stop([this](AvahiClient*) {
        for (auto& [fullName, service] : services_) {
            for (auto& [key, sighting] : service.sightings) {
                if (sighting->resolver != nullptr) {
                    avahi_service_resolver_free(sighting->resolver);
                }
            }
        }
        services_.clear();
        if (browser_ != nullptr) {
            avahi_service_browser_free(browser_);
            browser_ = nullptr;
        }
    });
}

void ServiceBrowser::onClientState(AvahiClient* client, AvahiClientState state) {
    // The running state can come again with the same client, for instance after the host changed
    // its name; the browser is then kept. If creating it fails, browser_ stays null and the next
    // running state tries again.
    if (state == AVAHI_CLIENT_S_RUNNING && browser_ == nullptr) {
        browser_ = avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                             type_.c_str(), nullptr, AvahiLookupFlags{},
                                             &ServiceBrowser::browseCallback, this);
        if (browser_ == nullptr) {
            report_("DNS-SD browsing for " + type_ +
                    " failed: " + avahi_strerror(avahi_client_errno(client)));
        }
    } else if (state == AVAHI_CLIENT_FAILURE || state == AVAHI_CLIENT_CONNECTING) {
        // The browser and the resolvers go with the client; what they found is no longer known.
        browser_ = nullptr;
        forgetAll();
    }
}

// Does not free the resolvers, so it fits only when they go with the client. A service that was
// never resolved was never reported, so it disappears without a call to gone.
void ServiceBrowser::forgetAll() {
    for (auto& [fullName, service] : services_) {
        if (service.reported) {
            listener_.gone(*service.reported);
        }
    }
    services_.clear();
}

void ServiceBrowser::browseCallback(AvahiServiceBrowser*, AvahiIfIndex interface,
                                    AvahiProtocol protocol, AvahiBrowserEvent event,
                                    const char* name, const char* type, const char* domain,
                                    AvahiLookupResultFlags, void* self) {
    auto& browser = *static_cast<ServiceBrowser*>(self);
    switch (event) {
        case AVAHI_BROWSER_NEW:
            browser.serviceAppeared(interface, protocol, name, type, domain);
            break;
        case AVAHI_BROWSER_REMOVE:
            browser.serviceRemoved(interface, protocol, name, type, domain);
            break;
        case AVAHI_BROWSER_FAILURE:
            browser.report_("DNS-SD browsing for " + browser.type_ + " failed: " +
                            avahi_strerror(avahi_client_errno(
                                avahi_service_browser_get_client(browser.browser_))));
            break;
        // These mark the progress of the browsing and change no sighting.
        case AVAHI_BROWSER_ALL_FOR_NOW:
        case AVAHI_BROWSER_CACHE_EXHAUSTED:
            break;
    }
}

void ServiceBrowser::serviceAppeared(AvahiIfIndex interface, AvahiProtocol protocol,
                                     const char* name, const char* type, const char* domain) {
    const std::string fullName = fullNameOf(name, type, domain);
    // Creates the service and an empty slot if they are new. A slot already filled means a
    // repeated event, which must not open a second resolver. A service seen on one interface over
    // both IPv4 and IPv6 has two sightings under one name.
    auto& sighting = services_[fullName].sightings[{interface, protocol}];
    if (sighting != nullptr) {
        return;
    }
    // On the heap, because the resolver gets this address as its callback argument and keeps it.
    sighting = std::make_unique<Sighting>(
        Sighting{this, fullName, nullptr, std::nullopt, protocol == AVAHI_PROTO_INET6});
    // Kept open, so that a changed address or port is reported too. The address is of the
    // protocol the service was seen over.
    sighting->resolver = avahi_service_resolver_new(
        avahi_service_browser_get_client(browser_), interface, protocol, name, type, domain,
        protocol, AvahiLookupFlags{}, &ServiceBrowser::resolveCallback, sighting.get());
}

void ServiceBrowser::serviceRemoved(AvahiIfIndex interface, AvahiProtocol protocol,
                                    const char* name, const char* type, const char* domain) {
    const std::string fullName = fullNameOf(name, type, domain);
    const auto service = services_.find(fullName);
    if (service == services_.end()) {
        return;
    }
    const auto sighting = service->second.sightings.find({interface, protocol});
    if (sighting == service->second.sightings.end()) {
        return;
    }
    // Null when the resolver could not be created or was freed in resolveCallback. Otherwise it
    // must be freed before the sighting its callback uses.
    if (sighting->second->resolver != nullptr) {
        avahi_service_resolver_free(sighting->second->resolver);
    }
    service->second.sightings.erase(sighting);
    // Other sightings may remain: settle then moves to another resolved address, or reports the
    // service gone if this was the last one.
    settle(fullName);
}

void ServiceBrowser::resolveCallback(AvahiServiceResolver* resolver, AvahiIfIndex interface,
                                     AvahiProtocol, AvahiResolverEvent event, const char* name,
                                     const char* type, const char* domain, const char* hostName,
                                     const AvahiAddress* address, std::uint16_t port,
                                     AvahiStringList* txt, AvahiLookupResultFlags,
                                     void* sightingData) {
    auto& sighting = *static_cast<Sighting*>(sightingData);
    if (event == AVAHI_RESOLVER_FOUND && address != nullptr) {
        sighting.resolved = FoundService{sighting.fullName,
                                         name,
                                         type,
                                         domain,
                                         hostName != nullptr ? hostName : "",
                                         addressText(*address, interface),
                                         port,
                                         txtPairs(txt)};
    } else {
        // Not answered in time: the sighting stays, without an address, until it is removed.
        avahi_service_resolver_free(resolver);
        sighting.resolver = nullptr;
    }
    // The sighting is still in its service here, so settle does not take the branch that erases
    // the service, and the name passed by reference stays valid.
    sighting.owner->settle(sighting.fullName);
}

void ServiceBrowser::settle(const std::string& fullName) {
    const auto found = services_.find(fullName);
    if (found == services_.end()) {
        return;
    }
    Service& service = found->second;
    // An IPv4 address is preferred: it needs no interface to go with it.
    const Sighting* best = nullptr;
    // Goes in order of interface, then protocol. The first resolved sighting is taken, and only an
    // IPv4 one replaces an IPv6 one: with IPv6 on interface 2 and IPv4 on 3 and 4, the one on 3
    // wins.
    for (const auto& [key, sighting] : service.sightings) {
        if (sighting->resolved && (best == nullptr || (best->inet6 && !sighting->inet6))) {
            best = sighting.get();
        }
    }
    if (service.sightings.empty()) {
        // gone must be called before the erase, which destroys the reported value it is given.
        if (service.reported) {
            listener_.gone(*service.reported);
        }
        services_.erase(found);
        return;
    }
    // Compares all fields, TXT pairs included, so an identical answer stays silent. If sightings
    // remain but none is resolved, nothing is called and the last report stands.
    if (best != nullptr && service.reported != best->resolved) {
        service.reported = best->resolved;
        listener_.found(*service.reported);
    }
}

}  // namespace norvane::discovery
