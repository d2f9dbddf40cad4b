#pragma once

#include <map>
#include <string>
#include <vector>

#include "server/escl/escl_device.h"

namespace norvane::server::escl {

// A name-based UUID (version 5, SHA-1) of a device on a host: the same device on the same host
// keeps its UUID across restarts, which clients use to recognise a scanner they have set up.
std::string deviceUuid(const std::string& deviceName, const std::string& host);

// What a DNS-SD announcement of `_uscan._tcp` carries for one device: the base path without its
// leading slash (TXT "rs") and the TXT values eSCL clients read: rs, ty, uuid, vers, pdl, cs, is.
struct EsclAnnouncement {
    std::string serviceName;
    std::map<std::string, std::string> txt;
};
std::vector<EsclAnnouncement> esclAnnouncements(const std::vector<EsclDevice>& devices);

}  // namespace norvane::server::escl
