#pragma once

#include <string>
#include <string_view>

namespace norvane {

// For a fault caught where nothing can pass it on (the end of a connection's worker, a
// background refresh): one line on standard error, "<program>: <context>: <the fault's text>".
// Under the service manager that line lands in the journal, where an administrator looks for
// why a connection ended. Control characters in the text become spaces, so the line stays one
// line. Outside a catch block it writes nothing.
void reportCaughtFault(std::string_view context) noexcept;

// The text of the exception being handled, for callers that decide themselves whether to report
// it (a fault that recurs every second is worth one line); empty outside a catch block.
std::string caughtFaultText();

// Writes the line reportCaughtFault writes, for a text caughtFaultText gave.
void reportFault(std::string_view context, std::string_view text) noexcept;

}  // namespace norvane
