// Scan job against saned: for one colour page of 200 x 200 mm in each format (300 dpi unless
// --resolution says otherwise), the time from sending the job header to holding the last byte of
// the file, and the bytes that crossed loopback, beside the same page scanned through saned with
// scanimage, and the server's peak resident memory during its own scans of that format. Both sides
// scan SANE's test backend. Run as root (or where unprivileged user namespaces are allowed): the
// program moves itself into a private network namespace, so saned can take its fixed port 6566 and
// the loopback counters see nothing but this run. The server's processor time (user + system, all
// its threads) per page is shown for the page, and for an A4 page (210 x 297 mm, more than the
// test device's surface) in proportion to the area, as encoding costs by the pixel.
//
// Then the same JPEG page through the server's eSCL endpoint: scanimage through SANE's airscan
// backend (which asks for PNG whenever it is offered and writes the JPEG itself), and a plain
// HTTP client asking for image/jpeg, beside our protocol and saned in the same run.
//
//   build/bin/scan_job_bench [--repeat N] [--scanner NAME] [--resolution DPI] [--only LABEL]
//   (LABEL: a format, or eSCL for the eSCL comparison alone)
//
// NORVANE_BIN_DIR=<folder> runs the NorvaneProSRV of that folder (an older build, for a figure
// from before a change).
#include <fcntl.h>
#include <httplib.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/process_memory.h"
#include "common/protocol/greeting.h"
#include "common/protocol/scan_job_header.h"
#include "common/tcp_stream.h"
#include "common/wire.h"

namespace {

using Clock = std::chrono::steady_clock;
using norvane::bench::peakMemoryKib;
using norvane::bench::resetPeakMemory;
namespace fs = std::filesystem;

constexpr std::uint16_t kSanedPort = 6566;  // the net backend always connects here
using norvane::protocol::kDocumentEnd;
using norvane::protocol::kFeederDocument;
using norvane::protocol::kSingleImage;

constexpr std::int32_t kPixelRgb = 2;
constexpr std::uint16_t kEsclPort = 8910;  // free: the run has a network of its own
constexpr int kFeederPages = 10;
// An A4 page's area in pages of 200 x 200 mm.
constexpr double kA4PerPage = 210.0 * 297.0 / (200.0 * 200.0);

struct Format {
    std::string label;
    std::string fileType;          // ours
    std::int32_t tiffCompression;  // ours
    std::string scanimageFormat;   // saned's side; empty: ours only
    std::int32_t jobMode = kSingleImage;
};

// The documents are the feeder's 10 pages (the test backend's feeder holds 10); saned has no
// like-for-like run, so they show our time and memory only.
const std::vector<Format> kFormats = {
    {"JPEG", "JPG", 1, "jpeg"},
    {"PNG", "PNG", 1, "png"},
    {"TIFF", "TIF", 1, "tiff"},
    {"TIFF LZW", "TIF", 5, "tiff"},
    {"PDF", "PDF", 1, "pdf"},
    {"BMP", "BMP", 1, "pnm"},
    {"PDF x10", "PDF", 1, "", kFeederDocument},
    {"TIFF x10", "TIF", 1, "", kFeederDocument},
};

struct Sample {
    double seconds = 0;
    double processorSeconds = 0;  // ours only: the server's user + system time
    std::uint64_t loopbackBytes = 0;
    std::uint64_t payloadBytes = 0;  // ours only: what the job's bytes amount to
};

double processorSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command name, which is in parentheses and may hold spaces.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int i = 3; i < 14; ++i) {
        fields >> field;
    }
    unsigned long long user = 0;
    unsigned long long system = 0;
    fields >> user >> system;
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

void enterPrivateNetwork() {
    if (::unshare(CLONE_NEWNET) != 0) {
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
            fail("Cannot enter a private network namespace");
        }
        std::ofstream("/proc/self/setgroups") << "deny";
        std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
        std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
    }
    const int sock = ::socket(AF_INET, SOCK_DGRAM, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    if (::ioctl(sock, SIOCGIFFLAGS, &request) != 0) {
        fail("Cannot read the loopback flags");
    }
    request.ifr_flags |= IFF_UP;
    if (::ioctl(sock, SIOCSIFFLAGS, &request) != 0) {
        fail("Cannot bring loopback up");
    }
    ::close(sock);
}

// Bytes received on loopback; each byte sent over loopback is received once.
std::uint64_t loopbackBytes() {
    std::ifstream devices("/proc/net/dev");
    std::string line;
    while (std::getline(devices, line)) {
        const auto colon = line.find(':');
        if (colon != std::string::npos && line.substr(0, colon).find("lo") != std::string::npos &&
            line.substr(0, colon).find_first_not_of(" lo") == std::string::npos) {
            std::istringstream fields(line.substr(colon + 1));
            std::uint64_t received = 0;
            fields >> received;
            return received;
        }
    }
    throw std::runtime_error("No loopback counters in /proc/net/dev");
}

class ChildProcess {
  public:
    ChildProcess(const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& environment, const fs::path& output,
                 bool pipeOutput = false) {
        int pipeEnds[2] = {-1, -1};
        if (pipeOutput && ::pipe(pipeEnds) != 0) {
            fail("pipe");
        }
        pid_ = ::fork();
        if (pid_ < 0) {
            fail("fork");
        }
        if (pid_ == 0) {
            for (const auto& [name, value] : environment) {
                ::setenv(name.c_str(), value.c_str(), 1);
            }
            const int out = pipeOutput ? pipeEnds[1]
                                       : ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, STDOUT_FILENO);
            const int log =
                ::open((output.string() + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(log, STDERR_FILENO);
            std::vector<char*> argv;
            for (const auto& argument : arguments) {
                argv.push_back(const_cast<char*>(argument.c_str()));
            }
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        if (pipeOutput) {
            ::close(pipeEnds[1]);
            output_ = ::fdopen(pipeEnds[0], "r");
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            wait();
        }
        if (output_ != nullptr) {
            std::fclose(output_);
        }
    }

    std::string readLine() {
        char line[512];
        if (output_ == nullptr || std::fgets(line, sizeof line, output_) == nullptr) {
            return {};
        }
        return line;
    }

    pid_t pid() const { return pid_; }

    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t pid_ = -1;
    std::FILE* output_ = nullptr;
};

void writeText(const fs::path& path, const std::string& text) {
    std::ofstream(path) << text;
}

Sample scanWithNorvane(std::uint16_t port, pid_t server, const std::string& scanner,
                       const Format& format, std::int32_t resolution) {
    auto stream = norvane::TcpStream::connect("127.0.0.1", port);
    norvane::WireChannel connection(*stream);
    norvane::protocol::ScanJobHeader header;
    header.scannerName = scanner;
    header.resolution = resolution;
    header.saveQuality = 75;
    header.tiffCompression = format.tiffCompression;
    header.pixelType = kPixelRgb;
    header.fileType = format.fileType;
    header.jobMode = format.jobMode;
    connection.writeLine(norvane::protocol::kScanGreeting);
    const std::uint64_t bytesBefore = loopbackBytes();
    const double processorBefore = processorSeconds(server);
    const auto start = Clock::now();
    norvane::protocol::writeScanJobHeader(connection, header);
    if (format.jobMode == kFeederDocument) {
        while (connection.readInteger() != kDocumentEnd) {
        }
    }
    const std::int32_t length = connection.readInteger();
    if (length < 0) {
        throw std::runtime_error("The server sent no file for " + format.label);
    }
    connection.discard(length);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double processor = processorSeconds(server) - processorBefore;
    stream->close();
    const std::size_t headerBytes = scanner.size() + 2 + 6 * 4 + 3 + 4;
    return {seconds, processor, loopbackBytes() - bytesBefore,
            headerBytes + 4 + static_cast<std::uint64_t>(length)};
}

Sample scanWithSaned(const fs::path& work, const Format& format, std::int32_t resolution) {
    const std::uint64_t bytesBefore = loopbackBytes();
    const auto start = Clock::now();
    ChildProcess scanimage(
        {"scanimage", "-d", "net:127.0.0.1:test:0", "--format=" + format.scanimageFormat, "--mode",
         "Color", "--resolution", std::to_string(resolution), "-x", "200", "-y", "200"},
        {{"SANE_CONFIG_DIR", (work / "client-sane").string()}}, work / "scanimage.out");
    if (scanimage.wait() != 0) {
        throw std::runtime_error("scanimage failed; see " + (work / "scanimage.out.err").string());
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return {seconds, 0, loopbackBytes() - bytesBefore, 0};
}

Sample scanWithAirscan(const fs::path& work, std::int32_t resolution) {
    const std::uint64_t bytesBefore = loopbackBytes();
    const auto start = Clock::now();
    ChildProcess scanimage(
        {"scanimage", "-d", "airscan:e0:norvane", "--format=jpeg", "--mode", "Color",
         "--resolution", std::to_string(resolution), "-x", "200", "-y", "200"},
        {{"SANE_CONFIG_DIR", (work / "client-airscan").string()}}, work / "scanimage.out");
    if (scanimage.wait() != 0) {
        throw std::runtime_error("scanimage through airscan failed; see " +
                                 (work / "scanimage.out.err").string());
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return {seconds, 0, loopbackBytes() - bytesBefore, 0};
}

// POST ScanJobs for a JPEG of the same page, then NextDocument, as an eSCL client does.
Sample scanWithEsclJpeg(std::int32_t resolution) {
    const int side = static_cast<int>(200.0 / 25.4 * 300 + 0.5);
    const std::string settings =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><scan:ScanSettings "
        "xmlns:scan=\"http://schemas.hp.com/imaging/escl/2011/05/03\" "
        "xmlns:pwg=\"http://www.pwg.org/schemas/2010/12/sm\"><pwg:Version>2.0</pwg:Version>"
        "<pwg:ScanRegions><pwg:ScanRegion><pwg:ContentRegionUnits>escl:ThreeHundredthsOfInches"
        "</pwg:ContentRegionUnits><pwg:XOffset>0</pwg:XOffset><pwg:YOffset>0</pwg:YOffset>"
        "<pwg:Width>" +
        std::to_string(side) + "</pwg:Width><pwg:Height>" + std::to_string(side) +
        "</pwg:Height></pwg:ScanRegion></pwg:ScanRegions><pwg:InputSource>Platen"
        "</pwg:InputSource><scan:ColorMode>RGB24</scan:ColorMode><pwg:DocumentFormat>image/jpeg"
        "</pwg:DocumentFormat><scan:XResolution>" +
        std::to_string(resolution) + "</scan:XResolution><scan:YResolution>" +
        std::to_string(resolution) + "</scan:YResolution></scan:ScanSettings>";
    httplib::Client http("127.0.0.1", kEsclPort);
    const std::uint64_t bytesBefore = loopbackBytes();
    const auto start = Clock::now();
    const auto created = http.Post("/eSCL/ScanJobs", settings, "text/xml");
    if (!created || created->status != 201) {
        throw std::runtime_error("The eSCL endpoint refused the job");
    }
    const std::string location = created->get_header_value("Location");
    const auto page = http.Get(location.substr(location.find("/eSCL/")) + "/NextDocument");
    if (!page || page->status != 200) {
        throw std::runtime_error("The eSCL endpoint sent no page");
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return {seconds, 0, loopbackBytes() - bytesBefore, page->body.size()};
}

// The server is started afresh for each format, so that a format's peak memory is not what the
// allocator kept from the format before.
class RunningServer {
  public:
    RunningServer(const fs::path& binFolder, const fs::path& work,
                  const std::map<std::string, std::string>& environment)
        : process_({(binFolder / "NorvaneProSRV").string(), "--headless", "--port", "0",
                    "--escl-port", std::to_string(kEsclPort), "--no-announce"},
                   environment, work / "server.out", true) {
        const std::string listening = process_.readLine();
        if (listening.find("listening on port") == std::string::npos) {
            throw std::runtime_error("The server did not start; see " +
                                     (work / "server.out.err").string());
        }
        port_ = static_cast<std::uint16_t>(std::stoi(listening.substr(listening.rfind(' ') + 1)));
    }

    pid_t pid() const { return process_.pid(); }
    std::uint16_t port() const { return port_; }

  private:
    ChildProcess process_;
    std::uint16_t port_ = 0;
};

void waitForPort(std::uint16_t port) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        try {
            norvane::TcpStream::connect("127.0.0.1", port)->close();
            return;
        } catch (const std::exception&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    throw std::runtime_error("Nothing listens on port " + std::to_string(port));
}

Sample median(std::vector<Sample> samples) {
    std::ranges::sort(samples, {}, &Sample::seconds);
    return samples[samples.size() / 2];
}

// The eSCL endpoint beside our protocol and saned, one JPEG page each, in the same run.
void compareEscl(const fs::path& binFolder, const fs::path& work,
                 const std::map<std::string, std::string>& environment, const std::string& scanner,
                 std::int32_t resolution, int repeat) {
    const RunningServer server(binFolder, work, environment);
    waitForPort(kEsclPort);
    httplib::Client http("127.0.0.1", kEsclPort);
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (auto reply = http.Get("/eSCL/ScannerCapabilities"); reply && reply->status == 200) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const Format jpeg = kFormats.front();
    std::vector<Sample> airscan;
    std::vector<Sample> escl;
    std::vector<Sample> norvane;
    std::vector<Sample> saned;
    for (int i = 0; i < repeat; ++i) {
        airscan.push_back(scanWithAirscan(work, resolution));
        escl.push_back(scanWithEsclJpeg(resolution));
        norvane.push_back(scanWithNorvane(server.port(), server.pid(), scanner, jpeg, resolution));
        saned.push_back(scanWithSaned(work, jpeg, resolution));
    }
    std::printf("\nThe JPEG page through eSCL, median of %d\n", repeat);
    std::printf("%-44s %10s %13s\n", "path", "s", "lo B");
    const auto line = [](const char* path, const Sample& sample) {
        std::printf("%-44s %10.3f %13llu\n", path, sample.seconds,
                    static_cast<unsigned long long>(sample.loopbackBytes));
    };
    line("eSCL, scanimage + airscan (PNG on the wire)", median(airscan));
    line("eSCL, HTTP client asking for image/jpeg", median(escl));
    line("Norvane protocol", median(norvane));
    line("saned, scanimage + net", median(saned));
}

int run(int argc, char** argv) {
    int repeat = 5;
    std::string scanner = "test:0";
    std::int32_t resolution = 300;
    std::string only;  // one format's label, e.g. "PDF x10"
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--repeat") {
            repeat = std::max(1, std::atoi(argv[i + 1]));
        } else if (option == "--scanner") {
            scanner = argv[i + 1];
        } else if (option == "--only") {
            only = argv[i + 1];
        } else if (option == "--resolution") {
            resolution = std::max(1, std::atoi(argv[i + 1]));
        }
    }
    const char* otherBuild = std::getenv("NORVANE_BIN_DIR");
    const fs::path binFolder = otherBuild != nullptr && *otherBuild != 0
                                   ? fs::path(otherBuild)
                                   : fs::read_symlink("/proc/self/exe").parent_path();
    enterPrivateNetwork();

    std::string pattern = (fs::temp_directory_path() / "norvane-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        fail("mkdtemp");
    }
    const fs::path work = pattern;
    for (const char* folder : {"temp", "config", "sane", "client-sane", "client-airscan"}) {
        fs::create_directory(work / folder);
    }
    writeText(work / "sane" / "dll.conf", "test\n");
    // A picture with detail, so that the encoders have work to do as with a real page.
    writeText(work / "sane" / "test.conf", "test-picture \"Color pattern\"\n");
    writeText(work / "sane" / "saned.conf", "127.0.0.1\nlocalhost\n");
    writeText(work / "client-sane" / "dll.conf", "net\n");
    writeText(work / "client-sane" / "net.conf", "connect_timeout = 10\n");
    writeText(work / "client-airscan" / "dll.conf", "airscan\n");
    writeText(work / "client-airscan" / "airscan.conf",
              "[devices]\n\"norvane\" = http://127.0.0.1:" + std::to_string(kEsclPort) +
                  "/eSCL, eSCL\n[options]\ndiscovery = disable\n");
    const std::map<std::string, std::string> serverEnvironment = {
        {"SANE_CONFIG_DIR", (work / "sane").string()},
        {"TEMP", (work / "temp").string()},
        {"XDG_CONFIG_HOME", (work / "config").string()},
        {"QT_QPA_PLATFORM", "offscreen"},
    };

    ChildProcess saned({"saned", "-l", "-e", "-b", "127.0.0.1", "-p", std::to_string(kSanedPort)},
                       serverEnvironment, work / "saned.out");
    waitForPort(kSanedPort);

    std::printf(
        "One %d dpi colour page of 200 x 200 mm (the test backend's colour pattern), median of "
        "%d\n",
        resolution, repeat);
    const bool esclOnly = only == "eSCL";
    if (!esclOnly) {
        std::printf("%-9s %10s %10s %7s %13s %13s %7s %13s %10s %8s %8s\n", "format", "ours s",
                    "saned s", "time", "ours lo B", "saned lo B", "bytes", "ours file+hdr",
                    "peak MB", "CPU ms", "A4 ms");
    }
    for (const auto& format : kFormats) {
        if (esclOnly || (!only.empty() && format.label != only)) {
            continue;
        }
        std::vector<Sample> ours;
        std::vector<Sample> theirs;
        std::uint64_t peakKib = 0;
        const RunningServer server(binFolder, work, serverEnvironment);
        for (int i = 0; i < repeat; ++i) {
            resetPeakMemory(std::to_string(server.pid()));
            ours.push_back(
                scanWithNorvane(server.port(), server.pid(), scanner, format, resolution));
            peakKib = std::max(peakKib, peakMemoryKib(std::to_string(server.pid())));
            if (!format.scanimageFormat.empty()) {
                theirs.push_back(scanWithSaned(work, format, resolution));
            }
        }
        const Sample a = median(ours);
        // The clock ticks of processor time are coarse: the mean over the runs is finer.
        double processor = 0;
        for (const Sample& sample : ours) {
            processor += sample.processorSeconds;
        }
        const double processorMs = 1000.0 * processor / static_cast<double>(ours.size()) /
                                   (format.jobMode == kFeederDocument ? kFeederPages : 1);
        if (theirs.empty()) {
            std::printf("%-9s %10.3f %10s %7s %13llu %13s %7s %13llu %10.1f %8.1f %8.1f\n",
                        format.label.c_str(), a.seconds, "-", "-",
                        static_cast<unsigned long long>(a.loopbackBytes), "-", "-",
                        static_cast<unsigned long long>(a.payloadBytes),
                        static_cast<double>(peakKib) / 1024.0, processorMs,
                        processorMs * kA4PerPage);
            continue;
        }
        const Sample b = median(theirs);
        std::printf("%-9s %10.3f %10.3f %6.2fx %13llu %13llu %6.3fx %13llu %10.1f %8.1f %8.1f\n",
                    format.label.c_str(), a.seconds, b.seconds, a.seconds / b.seconds,
                    static_cast<unsigned long long>(a.loopbackBytes),
                    static_cast<unsigned long long>(b.loopbackBytes),
                    static_cast<double>(a.loopbackBytes) / static_cast<double>(b.loopbackBytes),
                    static_cast<unsigned long long>(a.payloadBytes),
                    static_cast<double>(peakKib) / 1024.0, processorMs, processorMs * kA4PerPage);
    }
    if (only.empty() || only == "eSCL") {
        compareEscl(binFolder, work, serverEnvironment, scanner, resolution, repeat);
    }
    std::printf(
        "Targets: time at most 0.35x at 300 dpi and 0.6x at 600 dpi for every format, at most "
        "0.4x for JPEG and PDF at 600 dpi; bytes at most 0.15x for JPEG and PDF. lo B: bytes "
        "received on loopback during one scan, TCP/IP headers included. peak MB: "
        "the server's peak resident memory over its scans of the format (the raw page is %.1f "
        "MB). CPU ms: the server's user + system time per page, mean of the runs; A4 ms: the "
        "same for an A4 page, in proportion to its area.\n",
        200.0 / 25.4 * resolution * (200.0 / 25.4 * resolution) * 3 / 1e6);
    fs::remove_all(work);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "scan_job_bench: " << error.what() << std::endl;
        return 1;
    }
}
