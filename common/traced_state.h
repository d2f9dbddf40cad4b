#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "common/trace.h"

namespace norvane {

// The state of one state machine with the one setter that changes it: every change is traced as
// "<topic>: OLD -> NEW (why)" (see trace.h), so that --trace tells who moved a machine where and
// for what reason. `name` gives a state's name as the trace shows it. Not synchronised: the owner
// guards it as it guards the rest of the machine.
template <typename State, std::string_view (*name)(State)>
class TracedState {
  public:
    TracedState(std::string topic, State initial) : topic_(std::move(topic)), state_(initial) {}

    State get() const { return state_; }
    operator State() const { return state_; }
    const std::string& topic() const { return topic_; }

    // Moves the machine to `next`; a move to the state it is in is no change and not traced.
    void set(State next, std::string_view why) {
        if (next == state_) {
            return;
        }
        if (traceOn()) {
            std::string text(name(state_));
            text += " -> ";
            text += name(next);
            if (!why.empty()) {
                text += " (";
                text += why;
                text += ')';
            }
            trace(topic_, text);
        }
        state_ = next;
    }

  private:
    std::string topic_;
    State state_;
};

}  // namespace norvane
