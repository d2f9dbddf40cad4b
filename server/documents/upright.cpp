#include "server/documents/upright.h"

namespace norvane::server {

int uprightQuarterTurns(const PageScript& script) {
    if (script.orientationConfidence < kLeastOrientationConfidence) {
        return 0;
    }
    // The detector gives how far the page is turned clockwise; it comes back the other way.
    return (4 - script.quarterTurns % 4) % 4;
}

PixPtr turnQuarters(PIX* page, int quarterTurns) {
    const int turns = ((quarterTurns % 4) + 4) % 4;
    if (page == nullptr || turns == 0) {
        return nullptr;
    }
    return PixPtr(pixRotateOrth(page, turns));
}

}  // namespace norvane::server
