// Cost of one activity-log entry as a day's section fills up: the 1st, 1,000th and 10,000th entry
// of a day, and the total for 10,000 entries (target: at most 2 s).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "common/activity_log.h"

int main() {
    namespace fs = std::filesystem;
    const fs::path folder =
        fs::temp_directory_path() / ("norvane-log-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    ::setenv("TEMP", folder.c_str(), 1);

    norvane::ServerActivityLog log;
    log.LogEnabled = 1;
    using Clock = std::chrono::steady_clock;
    const auto microseconds = [](Clock::duration d) {
        return std::chrono::duration<double, std::micro>(d).count();
    };

    constexpr int kEntries = 10'000;
    double first = 0, thousandth = 0, last = 0;
    const auto start = Clock::now();
    for (int n = 1; n <= kEntries; ++n) {
        const auto before = Clock::now();
        log.WriteLog("Resolution: \t300");
        const double cost = microseconds(Clock::now() - before);
        if (n == 1)
            first = cost;
        if (n == 1000)
            thousandth = cost;
        if (n == kEntries)
            last = cost;
    }
    const double total = std::chrono::duration<double>(Clock::now() - start).count();

    // A second writer (another program's log object) must re-read the file: the cold path.
    norvane::ServerActivityLog coldWriter;
    coldWriter.LogEnabled = 1;
    const auto coldStart = Clock::now();
    coldWriter.WriteLog("cold");
    const double cold = microseconds(Clock::now() - coldStart);

    std::printf("WriteLog, one day's section in %s\n", folder.c_str());
    std::printf("  entry 1:       %8.1f us\n", first);
    std::printf("  entry 1000:    %8.1f us\n", thousandth);
    std::printf("  entry 10000:   %8.1f us\n", last);
    std::printf("  entry 10001 by a second writer (file re-read): %8.1f us\n", cold);
    std::printf("  total for %d entries: %.3f s (target <= 2 s)\n", kEntries, total);
    fs::remove_all(folder);
    return 0;
}
