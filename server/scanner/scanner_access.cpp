#include "server/scanner/scanner_access.h"

namespace norvane::server {

std::string_view twainStateName(TwainState state) {
    switch (state) {
        case kStateNothingLoaded:
            return "1 nothing loaded";
        case kStateSourceManagerLoaded:
            return "2 source manager loaded";
        case kStateSourceManagerOpen:
            return "3 source manager open";
        case kStateSourceOpen:
            return "4 source open";
        case kStateEnabled:
            return "5 enabled";
        case kStateMorePending:
            return "6 more pending";
        case kStateTransferring:
            return "7 transferring";
    }
    return "unknown";
}

}  // namespace norvane::server
