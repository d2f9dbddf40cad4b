#pragma once

#include <cstdlib>

namespace norvane::testing {

// Whether the tests run under a cross build's user-mode emulator (qemu), which CTest names in
// NORVANE_EMULATOR (tests/CMakeLists.txt). The emulator is then part of every test process: its
// own thread is among the process's threads, its own memory counts against the process's
// limits, and a program that cannot be started looks like one that ended with status 127. What a
// test checks of those is left out there.
inline bool underUserModeEmulation() {
    const char* emulator = std::getenv("NORVANE_EMULATOR");
    return emulator != nullptr && *emulator != '\0';
}

}  // namespace norvane::testing
