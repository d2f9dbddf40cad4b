// The client's end of a scan job: the time from the job's start to the page file closed on the
// client's side, through the client's own job driver over the Norvane protocol, beside the
// server's own job time (a bare client that drops the file's bytes as they come), for one colour
// page of 200 x 200 mm from SANE's test backend (its colour pattern) in JPEG and uncompressed
// TIFF at 300 and 600 dpi; with the peak resident memory of the server and of this client
// process over the runs of each (reset before each, so each row's peak is its own).
//
//   build/bin/client_scan_bench [--repeat N]
//
// NORVANE_BIN_DIR=<folder> runs the NorvaneProSRV of that folder (an older build, for a figure
// from before a change).
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "bench/process_memory.h"
#include "client/core/job_control.h"
#include "client/core/job_observer.h"
#include "client/core/page_pacing.h"
#include "client/core/scan_job_driver.h"
#include "common/protocol/greeting.h"
#include "common/protocol/scan_job_header.h"
#include "common/wire.h"
#include "tests/server/e2e/server_process.h"

namespace {

using Clock = std::chrono::steady_clock;
using norvane::bench::peakMemoryKib;
using norvane::bench::resetPeakMemory;
namespace fs = std::filesystem;
using norvane::client::JobObserver;
using norvane::client::StatusText;

constexpr std::int32_t kPixelRgb = 2;

struct Format {
    const char* label;
    const char* fileType;
};

const Format kFormats[] = {{"JPEG", "JPG"}, {"TIFF", "TIF"}};
const std::int32_t kResolutions[] = {300, 600};

// The client's job reports nothing to anybody here.
class SilentObserver : public JobObserver {
  public:
    void showStatus(const StatusText&) override {}
    void showPageNumber(std::int32_t) override {}
    void reportMissingFolder() override {}
    void pagingStarted(bool) override {}
    void pageRequested(std::int32_t) override {}
    void pagingEnded(bool) override {}
    void awaitingScanner(bool) override {}
    void transferProgress(std::int64_t, std::int64_t) override {}
    void fileStored(const std::string&) override {}
    void nextJobCountdown(std::int32_t, std::int32_t, std::int32_t) override {}
};

class NoMorePages : public norvane::client::PagePacer {
  public:
    bool nextPage(std::int32_t, bool) override { return false; }
};

// The server's last steps of a job, after the file's last byte, are removing its job file (tens
// of MB at 600 dpi) and closing the connection; a job that starts before they are done waits for
// them. Each timed job starts once they are, so that neither side is charged with the clean-up
// of the job before it (the client's own job used to follow the bare one at once).
void awaitIdleServer(const norvane::testing::ServerProcess& server, const Format& format) {
    std::string type = format.fileType;
    std::ranges::transform(type, type.begin(), [](unsigned char c) { return std::tolower(c); });
    const fs::path jobFile = server.jobFolder() / ("temp." + type);
    while (fs::exists(jobFile)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The connection's close, after the removal.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The job as the bare client sends it; the time to the file's last byte, dropped as it comes.
double serverJobSeconds(const norvane::testing::ServerProcess& server, const Format& format,
                        std::int32_t resolution) {
    auto stream = server.connect();
    norvane::WireChannel connection(*stream);
    norvane::protocol::ScanJobHeader header;
    header.scannerName = "test:0";
    header.resolution = resolution;
    header.saveQuality = 75;
    header.pixelType = kPixelRgb;
    header.fileType = format.fileType;
    connection.writeLine(norvane::protocol::kScanGreeting);
    const auto start = Clock::now();
    norvane::protocol::writeScanJobHeader(connection, header);
    const std::int32_t length = connection.readInteger();
    if (length < 0) {
        throw std::runtime_error(std::string("The server sent no file for ") + format.label);
    }
    connection.discard(length);
    const double seconds = secondsSince(start);
    stream->close();
    return seconds;
}

// The same job through the client's job driver, into a page file in `folder`.
double clientJobSeconds(const norvane::testing::ServerProcess& server, const Format& format,
                        std::int32_t resolution, const fs::path& folder, int run) {
    norvane::client::ScanJobSettings settings;
    settings.serverEntry = "127.0.0.1:" + std::to_string(server.port());
    settings.scannerName = "test:0";
    settings.resolution = resolution;
    settings.pixelType = kPixelRgb;
    settings.fileType = format.fileType;
    settings.folder = folder.string() + "/";
    SilentObserver observer;
    NoMorePages pacer;
    norvane::client::JobControl control;
    const auto start = Clock::now();
    const norvane::client::JobOutcome outcome =
        norvane::client::ScanJobDriver(settings, observer, pacer, control, [run] {
            return "run " + std::to_string(run);
        }).RunSingleJob();
    const double seconds = secondsSince(start);
    if (outcome.filesStored != 1) {
        throw std::runtime_error(std::string("The client stored no file for ") + format.label);
    }
    for (const std::string& file : outcome.storedFiles) {
        fs::remove(file);
    }
    return seconds;
}

double median(std::vector<double> values) {
    std::ranges::sort(values);
    return values[values.size() / 2];
}

int run(int argc, char** argv) {
    int repeat = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--repeat") {
            repeat = std::max(1, std::atoi(argv[i + 1]));
        }
    }
    std::string pattern = (fs::temp_directory_path() / "norvane-client-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("Cannot make a working folder");
    }
    const fs::path work = pattern;
    fs::create_directory(work / "sane");
    fs::create_directory(work / "pages");
    std::ofstream(work / "sane" / "dll.conf") << "test\n";
    // A picture with detail, so that the encoders have work to do as with a real page.
    std::ofstream(work / "sane" / "test.conf") << "test-picture \"Color pattern\"\n";
    ::setenv("SANE_CONFIG_DIR", (work / "sane").c_str(), 1);

    std::printf("One colour page of 200 x 200 mm, median of %d\n", repeat);
    std::printf("%-5s %5s %10s %10s %7s %15s %15s\n", "format", "dpi", "server s", "client s",
                "ratio", "server peak MB", "client peak MB");
    for (const std::int32_t resolution : kResolutions) {
        for (const Format& format : kFormats) {
            // A server of its own, so that its peak is not what the allocator kept from before.
            const norvane::testing::ServerProcess server;
            const std::string serverProcess = std::to_string(server.pid());
            resetPeakMemory(serverProcess);
            resetPeakMemory("self");
            std::vector<double> serverSeconds;
            std::vector<double> clientSeconds;
            for (int i = 0; i < repeat; ++i) {
                awaitIdleServer(server, format);
                serverSeconds.push_back(serverJobSeconds(server, format, resolution));
                awaitIdleServer(server, format);
                clientSeconds.push_back(
                    clientJobSeconds(server, format, resolution, work / "pages", i));
            }
            const double a = median(serverSeconds);
            const double b = median(clientSeconds);
            std::printf("%-6s %5d %10.3f %10.3f %6.2fx %15.1f %15.1f\n", format.label, resolution,
                        a, b, b / a, static_cast<double>(peakMemoryKib(serverProcess)) / 1024.0,
                        static_cast<double>(peakMemoryKib("self")) / 1024.0);
        }
    }
    std::printf(
        "Target: the client's time at most 1.1x the server's; peaks flat in page size (the raw "
        "page is 16.7 MB at 300 dpi, 67.0 MB at 600) and in the number of pages.\n");
    fs::remove_all(work);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "client_scan_bench: " << error.what() << std::endl;
        return 1;
    }
}
