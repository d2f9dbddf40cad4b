// Compiled into every program of the address-sanitizer build that links the SANE layer.
//
// SANE unloads its backends at sane_exit. Memory a backend still holds, to which only its own
// variables point (the test backend's page buffers), then looks leaked, and from a module that no
// longer has a name: no suppression can name it, nor tell it from a leak of ours. The backends
// listed in NORVANE_RESIDENT_SANE_BACKENDS (paths, separated by ':') are therefore loaded once
// more at start, privately and for good, so that they stay resident whatever SANE does: what they
// hold stays reachable, and any other leak still shows with its whole stack. Without the variable
// nothing changes, and a backend's leaks show as they are.

#include <dlfcn.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace {

[[gnu::constructor]] void keepSaneBackendsResident() {
    const char* listed = std::getenv("NORVANE_RESIDENT_SANE_BACKENDS");
    if (listed == nullptr) {
        return;
    }
    std::string_view paths = listed;
    while (!paths.empty()) {
        const auto colon = paths.find(':');
        const std::string path(paths.substr(0, colon));
        if (!path.empty()) {
            // RTLD_LOCAL: the backend's own sane_* names must not stand in for SANE's.
            ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
        }
        paths = colon == std::string_view::npos ? std::string_view() : paths.substr(colon + 1);
    }
}

}  // namespace
