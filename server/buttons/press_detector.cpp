#include "server/buttons/press_detector.h"

namespace norvane::server::buttons {

PressDetector::Seen PressDetector::read(bool down, Clock::time_point now) {
    const bool wasDown = down_;
    down_ = down;
    if (fresh_) {
        fresh_ = false;
        return down ? Seen::PressWhileBusy : Seen::Nothing;
    }
    if (!down || wasDown) {
        return Seen::Nothing;
    }
    if (counted_ && now - *counted_ < kOnePress) {
        return Seen::SamePress;
    }
    counted_ = now;
    return Seen::Press;
}

}  // namespace norvane::server::buttons
