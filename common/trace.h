#pragma once

#include <string_view>

namespace norvane {

// An opt-in trace of what a program's state machines do (the program's --trace): off by default,
// when on one line per step on standard error, "<program>: trace: <topic>: <text>", in the form
// of the fault reports (see caught_fault.h), so that under the service manager it lands in the
// journal beside them. Safe from any thread.
void setTraceOn(bool on);
bool traceOn();
void trace(std::string_view topic, std::string_view text) noexcept;

}  // namespace norvane
