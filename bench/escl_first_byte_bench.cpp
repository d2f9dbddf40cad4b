// Time to the first byte of an eSCL page beside the device's own time to its first row, the
// time to the page's last byte, and the server's own memory (anonymous, resident: heap, stacks,
// no library) idle and at its peak during the page; with --airsane, AirSane (an open eSCL server
// on SANE, built from its source) beside it, the same requests to both in one run.
//
// SANE's test device, colour, its whole surface (200 x 200 mm). For each resolution and format,
// each server in turn: a job is made, NextDocument asked for on a plain socket (the page's scan
// starts with it), and the times counted from that request to the first byte of the body and to
// its last; the body's bytes as they crossed the connection (with the chunks' framing). The
// device's own times come from reading it directly through SANE, from sane_start. Each figure is
// the median of the runs, the servers' runs interleaved so that the machine's load falls on both.
//
//   build/bin/escl_first_byte_bench [--resolution DPI]... [--runs N]
//                                   [--delay MICROSECONDS --read BYTES] [--airsane AIRSANED]
//
// --delay and --read make a slow device (the test backend handing out `read` bytes a read after a
// pause of `delay`). --airsane needs root: AirSane serves a scanner only once it has announced it,
// so the run moves into a private network namespace with its own avahi-daemon (both servers on
// its loopback). NORVANE_BIN_DIR=<folder> runs the NorvaneProSRV of that folder (an older build,
// for a figure from before a change). Run it pinned, as `taskset -c 0,1 ...`.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/escl_first_byte_device.h"
#include "bench/process_memory.h"
#include "tests/discovery/private_network.h"
#include "tests/free_port.h"
#include "tests/server/e2e/server_process.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

const char* const kFormats[] = {"image/jpeg", "image/png", "application/pdf"};

// The test device's whole surface, 200 x 200 mm, in 300ths of an inch: asked for in so many
// words, since servers differ in what they scan without a region.
constexpr int kSurfaceWidth = 2362;
constexpr int kSurfaceHeight = 2362;

struct Timings {
    double firstByte = 0;
    double lastByte = 0;
    std::size_t bytes = 0;
    // The server's anonymous memory at its peak while the page was sent.
    double peakMb = 0;
};

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int connectTo(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One request on a connection of its own ("Connection: close"): the whole answer, and when its
// body's first and last bytes came.
std::string exchange(std::uint16_t port, const std::string& request, Timings* timings) {
    const int fd = connectTo(port);
    if (fd < 0) {
        return {};
    }
    const auto start = Clock::now();
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    std::size_t bodyStart = std::string::npos;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            break;
        }
        answer.append(buffer, static_cast<std::size_t>(got));
        if (timings == nullptr) {
            continue;
        }
        if (bodyStart == std::string::npos) {
            const auto end = answer.find("\r\n\r\n");
            if (end == std::string::npos) {
                continue;
            }
            bodyStart = end + 4;
        }
        if (timings->firstByte == 0 && answer.size() > bodyStart) {
            timings->firstByte = secondsSince(start);
        }
    }
    if (timings != nullptr) {
        timings->lastByte = secondsSince(start);
        timings->bytes = bodyStart == std::string::npos ? 0 : answer.size() - bodyStart;
    }
    ::close(fd);
    return answer;
}

std::string settingsFor(const std::string& format, int dpi) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<scan:ScanSettings xmlns:scan=\"http://schemas.hp.com/imaging/escl/2011/05/03\" "
           "xmlns:pwg=\"http://www.pwg.org/schemas/2010/12/sm\"><pwg:Version>2.63</pwg:Version>"
           "<pwg:InputSource>Platen</pwg:InputSource><scan:ColorMode>RGB24</scan:ColorMode>"
           "<pwg:DocumentFormat>" +
           format + "</pwg:DocumentFormat><scan:XResolution>" + std::to_string(dpi) +
           "</scan:XResolution><scan:YResolution>" + std::to_string(dpi) +
           "</scan:YResolution><scan:ScanRegions><scan:ScanRegion><pwg:Height>" +
           std::to_string(kSurfaceHeight) +
           "</pwg:Height><pwg:ContentRegionUnits>escl:ThreeHundredthsOfInches"
           "</pwg:ContentRegionUnits><pwg:Width>" +
           std::to_string(kSurfaceWidth) +
           "</pwg:Width><pwg:XOffset>0</pwg:XOffset><pwg:YOffset>0</pwg:YOffset>"
           "</scan:ScanRegion></scan:ScanRegions></scan:ScanSettings>";
}

std::optional<std::string> createJob(std::uint16_t port, const std::string& format, int dpi) {
    const std::string body = settingsFor(format, dpi);
    const std::string answer =
        exchange(port,
                 "POST /eSCL/ScanJobs HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                 "Content-Type: text/xml\r\nContent-Length: " +
                     std::to_string(body.size()) + "\r\n\r\n" + body,
                 nullptr);
    const auto at = answer.find("/eSCL/ScanJobs/");
    if (!answer.starts_with("HTTP/1.1 201") || at == std::string::npos) {
        return std::nullopt;
    }
    return answer.substr(at, answer.find("\r\n", at) - at);
}

bool awaitDevice(std::uint16_t port) {
    for (int attempt = 0; attempt < 300; ++attempt) {
        const std::string answer = exchange(port,
                                            "GET /eSCL/ScannerCapabilities HTTP/1.1\r\nHost: "
                                            "127.0.0.1\r\nConnection: close\r\n\r\n",
                                            nullptr);
        if (answer.starts_with("HTTP/1.1 200")) {
            return true;
        }
        ::usleep(100 * 1000);
    }
    return false;
}

double anonymousMb(pid_t pid) {
    return static_cast<double>(norvane::bench::anonymousMemoryKib(std::to_string(pid))) / 1024.0;
}

// The highest anonymous memory of a process while it is watched, looked at every millisecond.
class MemoryWatch {
  public:
    explicit MemoryWatch(std::string process) : process_(std::move(process)) {
        thread_ = std::thread([this] {
            while (!stop_) {
                peakKib_ = std::max(peakKib_.load(), norvane::bench::anonymousMemoryKib(process_));
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~MemoryWatch() { peakMb(); }
    double peakMb() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        return static_cast<double>(peakKib_) / 1024.0;
    }

  private:
    std::string process_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> peakKib_{0};
    std::thread thread_;
};

struct Server {
    std::string name;
    std::uint16_t port = 0;
    pid_t pid = -1;
    // By resolution and format, one entry a run.
    std::map<std::pair<int, std::string>, std::vector<Timings>> runs;
};

// Norvane and, where asked, AirSane, started on free loopback ports and serving the test device.
class Servers {
  public:
    Servers(const std::string& airsanePath, const fs::path& folder) {
        const std::uint16_t esclPort = norvane::testing::freeLoopbackPort();
        norvane_ = std::make_unique<norvane::testing::ServerProcess>(
            norvane::testing::ServerProcess::Options{},
            std::vector<std::string>{"--escl-port", std::to_string(esclPort)});
        list_.push_back({"Norvane", esclPort, norvane_->pid(), {}});
        if (!airsanePath.empty()) {
            const std::uint16_t port = norvane::testing::freeLoopbackPort();
            const std::string none = (folder / "none").string();
            airsane_ = std::make_unique<norvane::testing::ChildProcess>(
                std::vector<std::string>{
                    airsanePath, "--listen-port=" + std::to_string(port), "--interface=lo",
                    "--hotplug=false", "--network-hotplug=false", "--web-interface=false",
                    "--options-file=" + none, "--ignore-list=" + none, "--access-file=" + none},
                folder / "airsane.log");
            list_.push_back({"AirSane", port, airsane_->pid(), {}});
        }
        for (const Server& server : list_) {
            if (!awaitDevice(server.port)) {
                throw std::runtime_error(server.name + " offered no device");
            }
        }
    }
    ~Servers() { norvane_->stop(); }

    std::vector<Server>& list() { return list_; }

  private:
    std::unique_ptr<norvane::testing::ServerProcess> norvane_;
    std::unique_ptr<norvane::testing::ChildProcess> airsane_;
    std::vector<Server> list_;
};

std::optional<Timings> scanPage(Server& server, const std::string& format, int dpi) {
    const auto job = createJob(server.port, format, dpi);
    if (!job) {
        return std::nullopt;
    }
    Timings timings;
    MemoryWatch memory(std::to_string(server.pid));
    exchange(
        server.port,
        "GET " + *job + "/NextDocument HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
        &timings);
    timings.peakMb = memory.peakMb();
    if (timings.bytes == 0) {
        return std::nullopt;
    }
    return timings;
}

struct Options {
    std::vector<int> resolutions;
    int runs = 5;
    int delayMicroseconds = 0;
    int readBytes = 0;
    std::string airsane;
};

std::optional<Options> parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const std::string value = argv[i + 1];
        if (option == "--resolution") {
            options.resolutions.push_back(std::stoi(value));
        } else if (option == "--runs") {
            options.runs = std::max(1, std::stoi(value));
        } else if (option == "--delay") {
            options.delayMicroseconds = std::stoi(value);
        } else if (option == "--read") {
            options.readBytes = std::stoi(value);
        } else if (option == "--airsane") {
            options.airsane = value;
        } else {
            std::cerr << "unknown option " << option << "\n";
            return std::nullopt;
        }
    }
    if (options.resolutions.empty()) {
        options.resolutions.push_back(300);
    }
    return options;
}

void writeSaneConfiguration(const fs::path& folder, const Options& options) {
    fs::create_directories(folder);
    std::ofstream(folder / "dll.conf") << "test\n";
    std::ofstream test(folder / "test.conf");
    test << "test-picture \"Color pattern\"\n";
    if (options.readBytes > 0) {
        test << "read-limit true\nread-limit-size " << options.readBytes << "\n";
    }
    if (options.delayMicroseconds > 0) {
        test << "read-delay true\nread-delay-duration " << options.delayMicroseconds << "\n";
    }
}

void printTimes(const Options& options, std::vector<Server>& servers,
                const std::map<int, std::vector<norvane::bench::DeviceTimes>>& device) {
    for (const int dpi : options.resolutions) {
        std::vector<double> firstRows;
        std::vector<double> pages;
        for (const auto& times : device.at(dpi)) {
            firstRows.push_back(times.firstRow);
            pages.push_back(times.wholePage);
        }
        const double deviceFirstRow = median(firstRows);
        std::printf("\n%d dpi: the device's first row after %.4f s, its whole page after %.4f s\n",
                    dpi, deviceFirstRow, median(pages));
        std::printf("(beyond dev.: the first byte after the device's first row)\n");
        std::printf("%-8s %-16s %12s %12s %12s %10s%s\n", "server", "format", "first byte s",
                    "beyond dev.", "last byte s", "bytes",
                    servers.size() > 1 ? (" x " + servers.back().name).c_str() : "");
        for (const char* format : kFormats) {
            const std::vector<Timings>& compared = servers.back().runs[{dpi, format}];
            std::vector<double> comparedLast;
            for (const Timings& run : compared) {
                comparedLast.push_back(run.lastByte);
            }
            for (Server& server : servers) {
                const std::vector<Timings>& runs = server.runs[{dpi, format}];
                std::vector<double> first;
                std::vector<double> last;
                std::vector<double> bytes;
                for (const Timings& run : runs) {
                    first.push_back(run.firstByte);
                    last.push_back(run.lastByte);
                    bytes.push_back(static_cast<double>(run.bytes));
                }
                if (runs.empty()) {
                    std::printf("%-8s %-16s failed\n", server.name.c_str(), format);
                    continue;
                }
                const double lastByte = median(last);
                std::printf("%-8s %-16s %12.4f %12.4f %12.4f %10.0f", server.name.c_str(), format,
                            median(first), median(first) - deviceFirstRow, lastByte, median(bytes));
                if (servers.size() > 1 && !comparedLast.empty()) {
                    std::printf(" %9.2f", lastByte / median(comparedLast));
                }
                std::printf("\n");
            }
        }
    }
}

// Each format's page on servers of its own, started for it: what a server holds idle, at its peak
// during its first page, and once the page is gone.
void printMemory(const Options& options, const fs::path& folder) {
    std::printf(
        "\nanonymous memory (MB) of a server started for one page: idle, peak during the "
        "page, after it\n");
    std::printf("%-8s %-16s %6s %8s %8s %8s\n", "server", "format", "dpi", "idle", "peak", "after");
    for (const int dpi : options.resolutions) {
        for (const char* format : kFormats) {
            Servers servers(options.airsane, folder);
            for (Server& server : servers.list()) {
                const double idle = anonymousMb(server.pid);
                const auto timings = scanPage(server, format, dpi);
                std::printf("%-8s %-16s %6d %8.1f %8.1f %8.1f\n", server.name.c_str(), format, dpi,
                            idle, timings ? timings->peakMb : 0.0, anonymousMb(server.pid));
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = parse(argc, argv);
    if (!options) {
        return 2;
    }
    std::unique_ptr<norvane::testing::PrivateMdnsDaemons> daemons;
    if (!options->airsane.empty()) {
        const std::string unavailable = norvane::testing::enterPrivateNetwork();
        if (!unavailable.empty()) {
            std::cerr << "AirSane cannot run beside: " << unavailable << "\n";
            return 1;
        }
        daemons = std::make_unique<norvane::testing::PrivateMdnsDaemons>();
    }
    const fs::path sane =
        fs::temp_directory_path() / ("norvane-first-byte-bench-" + std::to_string(::getpid()));
    writeSaneConfiguration(sane, *options);
    ::setenv("SANE_CONFIG_DIR", sane.c_str(), 1);

    int status = 0;
    try {
        std::printf(
            "SANE's test device, colour, the whole surface; %d bytes a read after %d us (0: as "
            "the device gives them); medians of %d runs\n",
            options->readBytes, options->delayMicroseconds, options->runs);
        std::fflush(stdout);
        Servers servers(options->airsane, sane);
        std::map<int, std::vector<norvane::bench::DeviceTimes>> device;
        for (int run = 0; run < options->runs; ++run) {
            for (const int dpi : options->resolutions) {
                if (const auto times = norvane::bench::timeDevicePage("test:0", dpi)) {
                    device[dpi].push_back(*times);
                }
                for (const char* format : kFormats) {
                    for (Server& server : servers.list()) {
                        if (const auto timings = scanPage(server, format, dpi)) {
                            server.runs[{dpi, format}].push_back(*timings);
                        } else {
                            std::cerr << server.name << ": no page for " << format << " at " << dpi
                                      << " dpi\n";
                            status = 1;
                        }
                    }
                }
            }
        }
        printTimes(*options, servers.list(), device);
        printMemory(*options, sane);
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        status = 1;
    }
    fs::remove_all(sane);
    return status;
}
