#pragma once

#include <chrono>
#include <optional>

namespace norvane::server::buttons {

// What the readings of one button mean. A press is the button found down after it was found up;
// a button held down is one press however many readings see it, and a press within 2.5 s of the
// one that counted is the same press (a double press, a bounce). A press that the first reading
// after a spell without readings shows (the scanner was busy with a job, the button's own job
// included, or polling had just begun) happened while nobody could act on it: it is told apart,
// to be logged and ignored rather than to start a job late; within 2.5 s of the press that
// counted it is that press still (a button held through a short job, a double press).
class PressDetector {
  public:
    static constexpr std::chrono::milliseconds kOnePress{2500};
    using Clock = std::chrono::steady_clock;

    enum class Seen { Nothing, Press, SamePress, PressWhileBusy };

    // The sensor could not be read (the scanner was busy, or ran the button's job).
    void missed() { fresh_ = true; }
    Seen read(bool down, Clock::time_point now);

  private:
    bool fresh_ = true;
    bool down_ = false;
    std::optional<Clock::time_point> counted_;
};

}  // namespace norvane::server::buttons
