#pragma once

#include <string_view>

namespace norvane {

// For a fault caught where nothing can pass it on (the end of a connection's worker, a
// background refresh): one line on standard error, "<program>: <context>: <the fault's text>".
// Under the service manager that line lands in the journal, where an administrator looks for
// why a connection ended. Control characters in the text become spaces, so the line stays one
// line. Outside a catch block it writes nothing.
void reportCaughtFault(std::string_view context) noexcept;

}  // namespace norvane
