#pragma once

#include <string>

#include "server/delivery/destination.h"
#include "server/delivery/name_pattern.h"

namespace norvane::server::delivery {

// A destination checked at start, as the delivery uses it: its patterns read, its secret loaded.
struct ReadyDestination {
    Destination settings;
    // The file's name, with the format's extension.
    NamePattern name;
    // The mail's subject.
    NamePattern subject;
    // The API token or the mail password; empty where the kind has none. Never logged or shown.
    std::string secret;
};

// Checks every setting the kind of the destination uses and reads its secret file; throws
// DestinationError naming the destination and what is wrong, so that the server does not start on
// a destination that cannot work (a folder that is not there yet, such as a share not mounted, is
// no error: delivering to it fails and is tried again).
ReadyDestination prepareDestination(const Destination& destination);

// An e-mail address as SMTP's envelope takes it, from "addr@example.org" or
// "Name <addr@example.org>"; empty when the text is no such address.
std::string mailAddress(const std::string& text);

}  // namespace norvane::server::delivery
