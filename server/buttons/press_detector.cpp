#include "server/buttons/press_detector.h"

namespace norvane::server::buttons {

PressDetector::Seen PressDetector::read(bool down, Clock::time_point now) {
    const bool wasDown = down_;
    down_ = down;
    const bool sameAsCounted = counted_ && now - *counted_ < kOnePress;
    if (fresh_) {
        fresh_ = false;
        if (!down) {
            return Seen::Nothing;
        }
        return sameAsCounted ? Seen::SamePress : Seen::PressWhileBusy;
    }
    if (!down || wasDown) {
        return Seen::Nothing;
    }
    if (sameAsCounted) {
        return Seen::SamePress;
    }
    counted_ = now;
    return Seen::Press;
}

}  // namespace norvane::server::buttons
