#include "common/discovery/service_announcer.h"

#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>

namespace norvane::discovery {

namespace {

// Frees the list on every way out of publish, the early returns after a failed add included.
struct TxtRecord {
    AvahiStringList* list = nullptr;
    ~TxtRecord() { avahi_string_list_free(list); }
};

std::string withHostName(std::string value, std::string_view hostName) {
    for (auto at = value.find(kAnnouncedHostName); at != std::string::npos;
         at = value.find(kAnnouncedHostName, at + hostName.size())) {
        value.replace(at, kAnnouncedHostName.size(), hostName);
    }
    return value;
}

}  // namespace

ServiceAnnouncer::ServiceAnnouncer(DiscoveryReporter report, std::vector<AnnouncementPlace> places)
    : report_(std::move(report)),
      places_(std::move(places)),
      connection_(
          "DNS-SD announcement",
          [this](AvahiClient* client, AvahiClientState state) { onClientState(client, state); },
          report_) {
    // Callbacks can arrive from here on and use entries_ and clientRunning_. connection_ is
    // declared last, so those members are built before it and destroyed after it.
    connection_.start();
}

ServiceAnnouncer::~ServiceAnnouncer() {
    // Freeing a group withdraws its service at once, with the goodbye that lets browsers drop it.
    connection_.stop([this](AvahiClient*) {
        for (auto& [id, entry] : entries_) {
            if (entry->group != nullptr) {
                avahi_entry_group_free(entry->group);
                entry->group = nullptr;
            }
        }
    });
}

// Without a running client the service is only stored, and onClientState publishes it later. Ids
// count from 1, so the 0 returned when withClient does not run the work never names a service.
ServiceAnnouncer::ServiceId ServiceAnnouncer::add(ServiceAnnouncement service) {
    ServiceId id = 0;
    connection_.withClient([&](AvahiClient* client) {
        id = nextId_++;
        auto& entry = entries_[id];
        // avahi keeps the entry's address as the argument of the group callback, so the entry sits
        // on the heap and must not move while its group exists.
        entry = std::make_unique<Entry>(Entry{this, std::move(service), {}});
        entry->name = entry->service.name;
        if (clientRunning_) {
            publish(*entry, client);
        }
    });
    return id;
}

void ServiceAnnouncer::remove(ServiceId id) {
    connection_.withClient([&](AvahiClient*) {
        const auto found = entries_.find(id);
        if (found == entries_.end()) {
            return;
        }
        if (found->second->group != nullptr) {
            avahi_entry_group_free(found->second->group);
        }
        // Erased only after its group is freed, because the group's callback points at this entry.
        entries_.erase(found);
    });
}

std::string ServiceAnnouncer::announcedName(ServiceId id) {
    std::string name;
    connection_.withClient([&](AvahiClient*) {
        const auto found = entries_.find(id);
        if (found != entries_.end() && found->second->established) {
            name = found->second->name;
        }
    });
    return name;
}

std::string ServiceAnnouncer::hostName() {
    std::string name;
    connection_.withClient([&](AvahiClient* client) {
        const char* fqdn =
            client != nullptr && clientRunning_ ? avahi_client_get_host_name_fqdn(client) : nullptr;
        name = fqdn != nullptr ? fqdn : "";
    });
    return name;
}

void ServiceAnnouncer::onClientState(AvahiClient* client, AvahiClientState state) {
    clientRunning_ = state == AVAHI_CLIENT_S_RUNNING;
    for (auto& [id, entry] : entries_) {
        switch (state) {
            case AVAHI_CLIENT_S_RUNNING:
                // publish leaves a group alone that still holds its service, so a repeated running
                // state does not announce it twice; a reset or missing group is filled again.
                publish(*entry, client);
                break;
            case AVAHI_CLIENT_S_COLLISION:
            case AVAHI_CLIENT_S_REGISTERING:
                // The host is taking a new name; the services follow once it has one.
                if (entry->group != nullptr) {
                    avahi_entry_group_reset(entry->group);
                }
                entry->established = false;
                break;
            case AVAHI_CLIENT_FAILURE:
            case AVAHI_CLIENT_CONNECTING:
                // The groups go with the client.
                entry->group = nullptr;
                entry->established = false;
                break;
        }
    }
}

void ServiceAnnouncer::publish(Entry& entry, AvahiClient* client) {
    if (places_.empty()) {
        return;
    }
    if (entry.group == nullptr) {
        entry.group = avahi_entry_group_new(client, &ServiceAnnouncer::groupCallback, &entry);
        if (entry.group == nullptr) {
            failed(entry, "its entry group", avahi_client_errno(client));
            return;
        }
    } else if (!avahi_entry_group_is_empty(entry.group)) {
        return;
    }
    if (entry.name.empty()) {
        entry.name = avahi_client_get_host_name(client);
    }
    const char* hostName = avahi_client_get_host_name_fqdn(client);
    TxtRecord txt;
    for (const auto& [key, value] : entry.service.txt) {
        txt.list = avahi_string_list_add_pair(
            txt.list, key.c_str(), withHostName(value, hostName ? hostName : "").c_str());
    }
    // Each string went in first, so the record's order is the list's reversed.
    txt.list = avahi_string_list_reverse(txt.list);
    int result = AVAHI_ERR_COLLISION;
    // A name this daemon already announces for another service is refused at once.
    for (int attempt = 0; result == AVAHI_ERR_COLLISION && attempt < 100; ++attempt) {
        for (const AnnouncementPlace& place : places_) {
            result = avahi_entry_group_add_service_strlst(
                entry.group, place.interface, place.protocol, AvahiPublishFlags{},
                entry.name.c_str(), entry.service.type.c_str(), nullptr, nullptr,
                entry.service.port, txt.list);
            if (result < 0) {
                break;
            }
        }
        if (result == AVAHI_ERR_COLLISION) {
            // The places taken under the old name go with it.
            avahi_entry_group_reset(entry.group);
            takeAlternativeName(entry);
        }
    }
    if (result < 0) {
        failed(entry, "adding", result);
        return;
    }
    result = avahi_entry_group_commit(entry.group);
    if (result < 0) {
        failed(entry, "committing", result);
    }
}

void ServiceAnnouncer::groupCallback(AvahiEntryGroup* group, AvahiEntryGroupState state,
                                     void* entry) {
    auto& self = *static_cast<Entry*>(entry);
    self.owner->onGroupState(self, group, state);
}

void ServiceAnnouncer::onGroupState(Entry& entry, AvahiEntryGroup* group,
                                    AvahiEntryGroupState state) {
    // Called inside avahi_entry_group_new already, before entry.group is set.
    entry.group = group;
    switch (state) {
        case AVAHI_ENTRY_GROUP_ESTABLISHED:
            entry.established = true;
            break;
        case AVAHI_ENTRY_GROUP_COLLISION:
            // Another host holds the name. The reset must come before publish, which returns early
            // for a group that is not empty.
            takeAlternativeName(entry);
            avahi_entry_group_reset(group);
            publish(entry, avahi_entry_group_get_client(group));
            break;
        case AVAHI_ENTRY_GROUP_FAILURE:
            failed(entry, "announcing", avahi_client_errno(avahi_entry_group_get_client(group)));
            break;
        case AVAHI_ENTRY_GROUP_UNCOMMITED:
        case AVAHI_ENTRY_GROUP_REGISTERING:
            entry.established = false;
            break;
    }
}

void ServiceAnnouncer::takeAlternativeName(Entry& entry) {
    // Copied because entry.name is overwritten before the note that mentions both names.
    const std::string taken = entry.name;
    char* alternative = avahi_alternative_service_name(taken.c_str());
    entry.name = alternative;
    avahi_free(alternative);
    report_("DNS-SD: the name \"" + taken + "\" of " + entry.service.type +
            " is taken on the network; announced as \"" + entry.name + "\"");
}

// Gives notes such as: DNS-SD: _norvane._tcp "Scanner" not announced (committing): followed by
// avahi's error text.
void ServiceAnnouncer::failed(const Entry& entry, const std::string& step, int error) {
    report_("DNS-SD: " + entry.service.type + " \"" + entry.name + "\" not announced (" + step +
            "): " + avahi_strerror(error));
}

}  // namespace norvane::discovery
