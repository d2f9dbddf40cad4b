#pragma once

#include <cstdint>
#include <fstream>
#include <string>

// Peak resident memory of a process ("self" or a process number) from /proc, for benchmarks that
// report it per case.
namespace norvane::bench {

// Sets the process's high-water mark back to its current size, so the next peak is the case's own.
inline void resetPeakMemory(const std::string& process) {
    std::ofstream("/proc/" + process + "/clear_refs") << "5";
}

// The process's peak resident memory since the last reset, in KiB; 0 when it cannot be read.
inline std::uint64_t peakMemoryKib(const std::string& process) {
    std::ifstream status("/proc/" + process + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:")) {
            return std::stoull(line.substr(6));
        }
    }
    return 0;
}

}  // namespace norvane::bench
