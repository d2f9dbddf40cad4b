#pragma once

#include <avahi-client/publish.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/discovery/announcement_places.h"
#include "common/discovery/avahi_connection.h"

namespace norvane::discovery {

// A service as it is announced with DNS-SD.
struct ServiceAnnouncement {
    std::string type;  // "_norvane._tcp"
    // The instance name; empty: the host's name as the daemon knows it.
    std::string name;
    std::uint16_t port = 0;
    // TXT record, key=value strings in this order. In the values, kAnnouncedHostName stands for
    // the host's name on the network as the daemon holds it ("scanhost.local"): that is not the
    // system's host name when another host on the network holds that one.
    std::vector<std::pair<std::string, std::string>> txt;
};

// Stands in a TXT value for the host's name on the network, as in avahi's own service files.
inline constexpr std::string_view kAnnouncedHostName = "%h";

// Announces services on the local network through avahi-daemon, each independently: a service
// whose name another host already uses takes avahi's alternative name ("name #2") and is announced
// under it. Services stay announced across restarts of the daemon; everything is withdrawn when
// the announcer goes. Every service is announced in the same places: everywhere unless told.
class ServiceAnnouncer {
  public:
    using ServiceId = std::uint64_t;

    explicit ServiceAnnouncer(DiscoveryReporter report,
                              std::vector<AnnouncementPlace> places = {AnnouncementPlace{}});
    ~ServiceAnnouncer();
    ServiceAnnouncer(const ServiceAnnouncer&) = delete;
    ServiceAnnouncer& operator=(const ServiceAnnouncer&) = delete;

    ServiceId add(ServiceAnnouncement service);
    void remove(ServiceId id);
    // The name the service goes by on the network once the daemon registered it, else empty.
    std::string announcedName(ServiceId id);
    // The host's name on the network as the daemon holds it ("scanhost.local"), while there is
    // a daemon; else empty.
    std::string hostName();

  private:
    struct Entry {
        ServiceAnnouncer* owner;
        ServiceAnnouncement service;
        std::string name;
        AvahiEntryGroup* group = nullptr;
        bool established = false;
    };

    static void groupCallback(AvahiEntryGroup* group, AvahiEntryGroupState state, void* entry);
    void onClientState(AvahiClient* client, AvahiClientState state);
    void onGroupState(Entry& entry, AvahiEntryGroup* group, AvahiEntryGroupState state);
    void publish(Entry& entry, AvahiClient* client);
    // Avahi's next name after the entry's ("name #2"), with a note of the change.
    void takeAlternativeName(Entry& entry);
    void failed(const Entry& entry, const std::string& step, int error);

    DiscoveryReporter report_;
    const std::vector<AnnouncementPlace> places_;
    std::map<ServiceId, std::unique_ptr<Entry>> entries_;
    ServiceId nextId_ = 1;
    bool clientRunning_ = false;
    AvahiConnection connection_;
};

}  // namespace norvane::discovery
