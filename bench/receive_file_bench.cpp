// Receiving a large file transfer from a loopback peer into a page file, beside a plain
// socket-to-file copy of the same bytes, with the peak memory of the receiving process.
//
//   receive_file_bench [megabytes]      (default 200)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "client/core/received_file.h"
#include "common/tcp_listener.h"
#include "common/tcp_stream.h"
#include "common/wire.h"
#include "common/wire_error.h"

namespace {

namespace fs = std::filesystem;
using norvane::TcpListener;
using norvane::TcpStream;
using norvane::WireChannel;

// Times two ways of receiving the same loopback transfer into a file: a plain read-and-write loop
// and the client's receiveFileTransfer. The sending side runs in this same process, on a listener
// callback that serves one transfer per connection. Each round runs the plain copy first, then the
// page file, and waits for the sender's count of served transfers before opening the next
// connection. The medians become throughput figures, printed with the largest memory growth seen
// during the page-file runs.
constexpr std::size_t kChunk = 1 << 20;

// Serves one file transfer of `size` bytes per connection, from one chunk sent again and again.
class Sender {
  public:
    explicit Sender(std::int64_t size)
        : chunk_(kChunk, std::byte{0x5a}), listener_([this, size](TcpStream& stream) {
              WireChannel wire(stream);
              wire.writeInteger(static_cast<std::int32_t>(size));
              for (std::int64_t left = size; left > 0;) {
                  const auto count = static_cast<std::size_t>(
                      std::min<std::int64_t>(left, static_cast<std::int64_t>(chunk_.size())));
                  stream.writeAll(std::span(chunk_.data(), count));
                  left -= static_cast<std::int64_t>(count);
              }
              // Waits for the receiver's close, then frees the one connection slot for the next.
              try {
                  // A WireError is a normal end to the wait, so it is swallowed and the transfer
                  // still counts as served.
                  wire.readRawText(1);
              } catch (const norvane::WireError&) {
              }
              stream.close();
              // Counted only after the close, so a caller released by awaitServed knows this
              // connection is finished.
              ++served_;
          }) {
        listener_.start(0);
    }
    std::uint16_t port() const { return listener_.port(); }
    // Waits until `count` transfers have been served.
    void awaitServed(int count) const {
        while (served_ < count) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

  private:
    // Raised in the listener's callback and polled by the measuring thread, hence atomic.
    std::atomic<int> served_{0};
    std::vector<std::byte> chunk_;
    // Must stay the last member: it is then built after, and destroyed before, the counter and
    // chunk its callback uses.
    TcpListener listener_;
};

// Matches the field only at the start of a line; strtol skips the padding after it and stops at
// the unit. Returns -1 when the field is not found.
long statusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
        }
    }
    return -1;
}

// Starts a new peak: the kernel sets the high-water mark back to the current size.
void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The plain copy: the length, then read and write in buffers of the size the wire channel uses.
void plainCopy(std::uint16_t port, const fs::path& path) {
    auto stream = TcpStream::connect("127.0.0.1", port);
    std::array<std::byte, 4> lengthBytes{};
    std::size_t have = 0;
    std::vector<std::byte> buffer(65536);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // -1 means the length is not known yet, which keeps the loop going until the four length bytes
    // are in.
    std::int64_t left = -1;
    while (left != 0) {
        const std::size_t count = stream->readSome(buffer);
        std::size_t offset = 0;
        // The length may arrive split over several reads, or share a read with file data. If the
        // first read fills all 65536 bytes, 4 go to the length and 65532 to the file.
        while (have < 4 && offset < count) {
            lengthBytes[have++] = buffer[offset++];
            if (have == 4) {
                // Most significant byte first: 01 40 00 00 gives 20971520, which is 20 MB.
                left = std::to_integer<std::int64_t>(lengthBytes[0]) << 24 |
                       std::to_integer<std::int64_t>(lengthBytes[1]) << 16 |
                       std::to_integer<std::int64_t>(lengthBytes[2]) << 8 |
                       std::to_integer<std::int64_t>(lengthBytes[3]);
            }
        }
        if (count > offset) {
            if (::write(fd, buffer.data() + offset, count - offset) < 0) {
                std::perror("write");
                std::exit(1);
            }
            left -= static_cast<std::int64_t>(count - offset);
        }
    }
    ::close(fd);
}

// Returns the path reported by the receiver; measure checks and removes that one rather than the
// path passed in.
std::string pageFile(std::uint16_t port, const fs::path& path) {
    auto stream = TcpStream::connect("127.0.0.1", port);
    WireChannel wire(*stream);
    std::int64_t reported = 0;
    // Bytes of no particular type: the check of the first bytes is left out.
    return norvane::client::receiveFileTransfer(
        wire, path.string(), "",
        [&reported](std::int64_t received, std::int64_t) { reported = received; });
}

template <typename Run>
double seconds(Run run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Figures {
    double plainSeconds;
    double pageFileSeconds;
    long pageFilePeakGrowthKb;
};

// Returns the median time of each method, but the largest memory growth of any round.
Figures measure(std::int64_t size, const fs::path& folder, int rounds) {
    Sender sender(size);
    std::vector<double> plain;
    std::vector<double> page;
    long peakGrowth = 0;
    for (int round = 0; round < rounds; ++round) {
        const fs::path plainPath = folder / "plain.bin";
        plain.push_back(seconds([&] { plainCopy(sender.port(), plainPath); }));
        fs::remove(plainPath);
        // Two transfers are served per round, so round 0 waits for 1 and then 2, round 1 for 3 and
        // then 4.
        sender.awaitServed(2 * round + 1);

        const fs::path pagePath = folder / "img_page.bin";
        resetPeak();
        // Read after the reset, so that the growth is the new peak less the size at the start. The
        // sender's chunk is already resident and falls in this baseline.
        const long before = statusKilobytes("VmRSS:");
        std::string stored;
        page.push_back(seconds([&] { stored = pageFile(sender.port(), pagePath); }));
        peakGrowth = std::max(peakGrowth, statusKilobytes("VmHWM:") - before);
        if (static_cast<std::int64_t>(fs::file_size(stored)) != size) {
            std::fprintf(stderr, "page file has the wrong size\n");
            std::exit(1);
        }
        fs::remove(stored);
        sender.awaitServed(2 * round + 2);
    }
    std::sort(plain.begin(), plain.end());
    std::sort(page.begin(), page.end());
    // With 9 rounds, index 4 of the sorted times is the middle one.
    return {plain[plain.size() / 2], page[page.size() / 2], peakGrowth};
}

}  // namespace

int main(int argc, char** argv) {
    const std::int64_t megabytes = argc > 1 ? std::atoll(argv[1]) : 200;
    // The process number keeps runs at the same time out of each other's folder.
    const fs::path folder =
        fs::temp_directory_path() / ("norvane-receive-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    constexpr int kRounds = 9;

    std::printf("File transfer from a loopback peer into a file, median of %d rounds\n", kRounds);
    std::printf("%10s %14s %14s %7s %22s\n", "size MB", "plain MB/s", "page file MB/s", "ratio",
                "peak growth (page) KB");
    // Integer division: the default 200 gives runs of 20 and 200, and 25 would give 2 and 25. The
    // shift by 20 turns these into bytes.
    for (const std::int64_t size : {megabytes / 10, megabytes}) {
        const Figures figures = measure(size << 20, folder, kRounds);
        const double mb = static_cast<double>(size);
        std::printf("%10lld %14.0f %14.0f %7.2f %22ld\n", static_cast<long long>(size),
                    mb / figures.plainSeconds, mb / figures.pageFileSeconds,
                    figures.plainSeconds / figures.pageFileSeconds, figures.pageFilePeakGrowthKb);
    }
    fs::remove_all(folder);
    return 0;
}
