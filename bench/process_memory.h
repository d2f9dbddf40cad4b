#pragma once

#include <cstdint>
#include <fstream>
#include <string>

// Resident memory of a process ("self" or a process number) from /proc, for benchmarks that
// report it per case.
namespace norvane::bench {

// Sets the process's high-water mark back to its current size, so the next peak is the case's own.
inline void resetPeakMemory(const std::string& process) {
    std::ofstream("/proc/" + process + "/clear_refs") << "5";
}

// A field of the process's status in KiB ("VmHWM:", "RssAnon:"); 0 when it cannot be read.
inline std::uint64_t statusKib(const std::string& process, const std::string& field) {
    std::ifstream status("/proc/" + process + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field)) {
            return std::stoull(line.substr(field.size()));
        }
    }
    return 0;
}

// The process's peak resident memory since the last reset, in KiB; 0 when it cannot be read.
inline std::uint64_t peakMemoryKib(const std::string& process) {
    return statusKib(process, "VmHWM:");
}

// The process's own resident memory, not shared with any file (heap, stacks, anonymous maps), in
// KiB; 0 when it cannot be read.
inline std::uint64_t anonymousMemoryKib(const std::string& process) {
    return statusKib(process, "RssAnon:");
}

}  // namespace norvane::bench
