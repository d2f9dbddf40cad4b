// Time to the first byte of an eSCL page beside the time to its last byte, on a slow device:
// SANE's test backend handing out its rows in small reads with a pause before each (read-limit,
// read-delay). For each document format, one colour page of the whole surface: the job is made,
// NextDocument asked for on a plain socket, and the times counted from that request to the
// response head, to the first byte of the body and to its last; the body's bytes as they crossed
// the connection (with the chunks' framing when it came chunked).
//
//   build/bin/escl_first_byte_bench [--resolution DPI] [--delay MICROSECONDS] [--read BYTES]
//
// NORVANE_BIN_DIR=<folder> runs the NorvaneProSRV of that folder (an older build, for a figure
// from before a change).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "tests/free_port.h"
#include "tests/server/e2e/server_process.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

struct Timings {
    double head = 0;
    double firstByte = 0;
    double lastByte = 0;
    std::size_t bytes = 0;
    bool chunked = false;
};

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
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
// parts came.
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
            timings->head = secondsSince(start);
        }
        if (timings->firstByte == 0 && answer.size() > bodyStart) {
            timings->firstByte = secondsSince(start);
        }
    }
    if (timings != nullptr) {
        timings->lastByte = secondsSince(start);
        timings->bytes = bodyStart == std::string::npos ? 0 : answer.size() - bodyStart;
        timings->chunked = answer.find("Transfer-Encoding: chunked") < bodyStart;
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
           "</scan:YResolution></scan:ScanSettings>";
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

}  // namespace

int main(int argc, char** argv) {
    int dpi = 75;
    int delayMicroseconds = 20000;
    int readBytes = 4096;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (option == "--resolution") {
            dpi = value;
        } else if (option == "--delay") {
            delayMicroseconds = value;
        } else if (option == "--read") {
            readBytes = value;
        } else {
            std::cerr << "unknown option " << option << "\n";
            return 2;
        }
    }
    const fs::path sane =
        fs::temp_directory_path() / ("norvane-first-byte-bench-" + std::to_string(::getpid()));
    fs::create_directories(sane);
    std::ofstream(sane / "dll.conf") << "test\n";
    std::ofstream(sane / "test.conf")
        << "test-picture \"Color pattern\"\nread-limit true\n"
        << "read-limit-size " << readBytes << "\n"
        << "read-delay true\nread-delay-duration " << delayMicroseconds << "\n";
    ::setenv("SANE_CONFIG_DIR", sane.c_str(), 1);
    const std::uint16_t esclPort = norvane::testing::freeLoopbackPort();
    int status = 0;
    {
        norvane::testing::ServerProcess server(norvane::testing::ServerProcess::Options{},
                                               {"--escl-port", std::to_string(esclPort)});
        if (!awaitDevice(esclPort)) {
            std::cerr << "the eSCL endpoint offered no device\n";
            return 1;
        }
        std::printf(
            "Colour page of the whole surface at %d dpi; the device gives %d bytes per "
            "read after a pause of %d us\n",
            dpi, readBytes, delayMicroseconds);
        std::printf("%-16s %10s %12s %12s %10s %s\n", "format", "head s", "first byte s",
                    "last byte s", "wire bytes", "transfer");
        std::fflush(stdout);
        for (const char* format : {"image/jpeg", "image/png", "application/pdf"}) {
            const auto job = createJob(esclPort, format, dpi);
            if (!job) {
                std::cerr << "no job for " << format << "\n";
                status = 1;
                continue;
            }
            Timings timings;
            exchange(esclPort,
                     "GET " + *job +
                         "/NextDocument HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
                     &timings);
            std::printf("%-16s %10.3f %12.3f %12.3f %10zu %s\n", format, timings.head,
                        timings.firstByte, timings.lastByte, timings.bytes,
                        timings.chunked ? "chunked" : "whole");
            std::fflush(stdout);
        }
        server.stop();
    }
    fs::remove_all(sane);
    return status;
}
