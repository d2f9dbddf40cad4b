// Time from "Scan" to the page on screen on the server's web page, for a colour A4 page at 300 dpi
// (or --resolution), beside the same page through the Norvane protocol: a single-image JPEG job,
// timed from sending its header to holding the file's last byte. Both against the headless server
// on loopback, scanning the scriptable SANE backend's A4 flatbed (bench/a4-flatbed.profile). The
// browser is headless Chromium driven by bench/web_page_timing.py (Debian's chromium,
// chromium-driver and python3-selenium); its figure includes the page's own work: starting the
// scan, following its progress, fetching the page and decoding it.
//
//   build/bin/web_page_bench [--repeat N] [--resolution DPI]
#include <leptonica/allheaders.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/tcp_stream.h"
#include "common/wire.h"
#include "server/scanner/scanner_access.h"
#include "tests/fakes/fake_sane_backend.h"
#include "tests/free_port.h"
#include "tests/server/e2e/server_process.h"
#include "tests/source_tree.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kScanner = "fakescan:bench:a4";
constexpr std::int32_t kSingleImage = 0;

struct NorvaneSample {
    double seconds = 0;
    int width = 0;
    int height = 0;
};

NorvaneSample scanWithNorvane(std::uint16_t port, std::int32_t resolution) {
    auto stream = norvane::TcpStream::connect("127.0.0.1", port);
    norvane::WireChannel connection(*stream);
    connection.writeLine("Norvane");
    const auto start = Clock::now();
    connection.writeLine(kScanner);
    connection.writeInteger(0);  // skip blank
    connection.writeInteger(resolution);
    connection.writeInteger(75);  // save quality
    connection.writeInteger(0);   // TIFF compression
    connection.writeInteger(0);   // duplex
    connection.writeInteger(norvane::server::kPixelRgb);
    connection.writeRawText("JPG");
    connection.writeInteger(kSingleImage);
    const std::int32_t length = connection.readInteger();
    if (length < 0) {
        throw std::runtime_error("the server sent no file");
    }
    const std::string file = connection.readRawText(length);
    NorvaneSample sample;
    sample.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    l_int32 width = 0;
    l_int32 height = 0;
    pixReadHeaderMem(reinterpret_cast<const l_uint8*>(file.data()), file.size(), nullptr, &width,
                     &height, nullptr, nullptr, nullptr);
    sample.width = width;
    sample.height = height;
    stream->close();
    return sample;
}

std::vector<double> scanWithBrowser(std::uint16_t esclPort, std::int32_t resolution, int repeat) {
    const std::string command =
        "/usr/bin/python3 " +
        (norvane::testing::sourceTree() / "bench/web_page_timing.py").string() +
        " --url http://127.0.0.1:" + std::to_string(esclPort) + "/ --resolution " +
        std::to_string(resolution) + " --mode color --repeat " + std::to_string(repeat);
    std::FILE* output = ::popen(command.c_str(), "r");
    if (output == nullptr) {
        throw std::runtime_error("cannot start the browser");
    }
    std::vector<double> seconds;
    char line[128];
    while (std::fgets(line, sizeof line, output) != nullptr) {
        seconds.push_back(std::atof(line));
    }
    if (::pclose(output) != 0 || seconds.empty()) {
        throw std::runtime_error("the browser's run failed: " + command);
    }
    return seconds;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int repeat = 3;
    std::int32_t resolution = 300;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--repeat") {
            repeat = std::max(1, std::atoi(argv[i + 1]));
        } else if (name == "--resolution") {
            resolution = std::atoi(argv[i + 1]);
        }
    }
    try {
        norvane::testing::FakeSaneBackend backend(norvane::testing::sourceTree() /
                                                  "bench/a4-flatbed.profile");
        const std::uint16_t esclPort = norvane::testing::freeLoopbackPort();
        norvane::testing::ServerProcess server({}, {"--escl-port", std::to_string(esclPort)});

        // The server lists and looks at its devices after it starts; until then a job finds none.
        NorvaneSample last;
        for (int attempt = 0;; ++attempt) {
            try {
                last = scanWithNorvane(server.port(), resolution);
                break;
            } catch (const std::exception&) {
                if (attempt == 50) {
                    std::cerr << server.standardError();
                    throw;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        }
        std::vector<double> norvane;
        for (int run = 0; run < repeat; ++run) {
            last = scanWithNorvane(server.port(), resolution);
            norvane.push_back(last.seconds);
        }
        const std::vector<double> browser = scanWithBrowser(esclPort, resolution, repeat);

        std::printf("Colour A4 page at %d dpi, JPEG, %d runs each (median, then every run)\n",
                    resolution, repeat);
        std::printf("  Norvane protocol, job header to last byte:  %.3f s  (%d x %d px)\n",
                    median(norvane), last.width, last.height);
        for (const double s : norvane) {
            std::printf("      %.3f\n", s);
        }
        std::printf("  Web page, \"Scan\" to the page on screen:     %.3f s\n", median(browser));
        for (const double s : browser) {
            std::printf("      %.3f\n", s);
        }
        server.stop();
    } catch (const std::exception& error) {
        std::cerr << "web_page_bench: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
