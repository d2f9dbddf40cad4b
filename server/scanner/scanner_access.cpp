/*
 * Turns a session state into trace text by joining its number and a fixed name.
 */
#include "server/scanner/scanner_access.h"

namespace norvane::server {

std::string twainStateName(TwainState state) {
    // Stays in place for a number outside the enum, which the fixed underlying type permits: 9
    // gives "9 unknown", so the number still tells such states apart.
    const char* name = "unknown";
    switch (state) {
        case kStateNothingLoaded:
            name = "nothing loaded";
            break;
        case kStateSourceManagerLoaded:
            name = "source manager loaded";
            break;
        case kStateSourceManagerOpen:
            name = "source manager open";
            break;
        case kStateSourceOpen:
            name = "source open";
            break;
        case kStateEnabled:
            name = "enabled";
            break;
        case kStateMorePending:
            name = "more pending";
            break;
        case kStateTransferring:
            name = "transferring";
            break;
    }
    return std::to_string(static_cast<int>(state)) + " " + name;
}

}  // namespace norvane::server
