#include "common/trace.h"

#include <atomic>
#include <string>

#include "common/caught_fault.h"

namespace norvane {

namespace {

std::atomic<bool> tracing{false};

}  // namespace

void setTraceOn(bool on) {
    tracing.store(on, std::memory_order_relaxed);
}

bool traceOn() {
    return tracing.load(std::memory_order_relaxed);
}

void trace(std::string_view topic, std::string_view text) noexcept {
    if (!traceOn()) {
        return;
    }
    try {
        reportFault("trace: " + std::string(topic), text);
    } catch (...) {
        // Tracing never changes what the program does, not even when memory runs out.
    }
}

}  // namespace norvane
