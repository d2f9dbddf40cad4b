// How fast a connection's first scanner call starts on an idle server whose device enumeration
// is slow, and how fast C_ScannersList answers compared with enumerating the devices
// (`scanimage -L`).
//
//   list_latency_bench [list requests] [scanimage runs] [idle seconds] [enumeration seconds]
//                      [idle CPU seconds]
//
// Debian's default SANE configuration takes seconds to enumerate because its network backends
// wait for answers to their discovery broadcasts. Such traffic must not leave this machine, so
// the benchmark models it on loopback: a SANE configuration of its own with `dll.conf` = `test`
// and `net`, and `net.conf` naming 127.13.13.13, where a listener of this program accepts the net
// backend's connection and holds it `enumeration seconds` (3.4 unless given, the default
// configuration's time on the machine measured) before closing it, so every enumeration waits
// that long for a host that never answers. The net backend's mDNS browsing is kept off by
// pointing it at a D-Bus system bus that does not exist (DBUS_SYSTEM_BUS_ADDRESS).
//
// Runs the server's core in this process (SANE layer behind the serialising layer, command
// service, listener on loopback), once enumerating devices through the server program in a
// helper process (NorvaneProSRV beside this program, as the server does) and once in this
// process as the server did before, and prints for each:
//   - `scanimage -L`: wall time per run;
//   - the first list after start, which waits for the first enumeration;
//   - list connections (connect, greeting, 21, the list, 999), spaced so that background
//     enumerations run in between as they would between real clients;
//   - the first call that reaches SANE on a connection (C_State), on a busy server (connections
//     0.7 s apart) and on an idle one (connections `idle seconds` apart, 10 unless given), and
//     their ratio (target: idle at most 1.2 times busy);
//   - the processor time the idle server spends on enumerations over `idle CPU seconds` (60
//     unless given), helper processes included.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/tcp_stream.h"
#include "common/wire.h"
#include "common/wire_error.h"
#include "server/shell/production_parts.h"
#include "server/shell/scan_server.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Summary {
    double median = 0;
    double p95 = 0;
    double max = 0;
};

Summary summarise(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const auto at = [&values](double share) {
        return values[std::min(values.size() - 1, static_cast<std::size_t>(share * values.size()))];
    };
    return {at(0.5), at(0.95), values.back()};
}

void print(const char* what, std::size_t count, const Summary& s) {
    std::printf("%-44s n=%-4zu median %9.2f ms   p95 %9.2f ms   max %9.2f ms\n", what, count,
                s.median, s.p95, s.max);
}

// One command connection: the greeting, then `code`; returns the milliseconds until the reply
// was read, or a negative number when the server turned the connection away as busy.
double commandConnection(std::uint16_t port, std::int32_t code, std::size_t* lines) {
    const auto start = Clock::now();
    auto stream = norvane::TcpStream::connect("127.0.0.1", port);
    norvane::WireChannel channel(*stream);
    channel.writeLine("Norvane Pro");
    channel.writeInteger(code);
    double elapsed = 0;
    try {
        const std::int32_t first = channel.readInteger();
        if (code == 21) {
            for (std::int32_t i = 0; i <= first; ++i) {
                channel.readLine();
            }
            *lines = static_cast<std::size_t>(first);
        }
        elapsed = millisecondsSince(start);
        channel.writeInteger(999);
        channel.readInteger();  // ends when the server has closed its side
    } catch (const norvane::PeerClosedError&) {
        if (elapsed == 0) {
            return -1;
        }
    } catch (const norvane::SocketError&) {
        if (elapsed == 0) {
            return -1;
        }
    }
    return elapsed;
}

// A saned that never answers, on a loopback address of its own: each connection is held
// `hold` and then closed, which the net backend takes as a host without scanners.
class SilentSaneHost {
  public:
    static constexpr const char* kAddress = "127.13.13.13";

    explicit SilentSaneHost(std::chrono::milliseconds hold) : hold_(hold) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(6566);  // sane-port, where the net backend connects
        ::inet_pton(AF_INET, kAddress, &address.sin_addr);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 16) != 0) {
            std::perror("silent saned on 127.13.13.13:6566");
            std::exit(1);
        }
        thread_ = std::thread([this] { serve(); });
    }
    ~SilentSaneHost() {
        stop_ = true;
        thread_.join();
        for (const auto& held : held_) {
            ::close(held.first);
        }
        ::close(listener_);
    }

  private:
    void serve() {
        while (!stop_) {
            pollfd wanted{listener_, POLLIN, 0};
            if (::poll(&wanted, 1, 100) > 0) {
                const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (connection >= 0) {
                    held_.emplace_back(connection, Clock::now() + hold_);
                }
            }
            std::erase_if(held_, [](const auto& held) {
                if (Clock::now() < held.second) {
                    return false;
                }
                ::close(held.first);
                return true;
            });
        }
    }

    const std::chrono::milliseconds hold_;
    int listener_ = -1;
    std::atomic<bool> stop_{false};
    std::vector<std::pair<int, Clock::time_point>> held_;
    std::thread thread_;
};

// The SANE configuration described at the top, in a new folder; SANE reads it from the
// environment, which the helper processes inherit.
fs::path useSlowSaneConfiguration() {
    char folder[] = "/tmp/norvane-list-latency-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    std::ofstream(fs::path(folder) / "dll.conf") << "test\nnet\n";
    std::ofstream(fs::path(folder) / "net.conf") << "connect_timeout = 5\n"
                                                 << SilentSaneHost::kAddress << "\n";
    ::setenv("SANE_CONFIG_DIR", folder, 1);
    ::unsetenv("SANE_NET_HOSTS");
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/norvane-no-bus", 1);
    return folder;
}

// Processor time of this process and of its children, those still running included.
double cpuMilliseconds() {
    double total = 0;
    for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        ::getrusage(who, &usage);
        for (const timeval& time : {usage.ru_utime, usage.ru_stime}) {
            total += time.tv_sec * 1000.0 + time.tv_usec / 1000.0;
        }
    }
    const double tick = 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream children(task.path() / "children");
        for (std::string child; children >> child;) {
            std::ifstream stat("/proc/" + child + "/stat");
            std::string text((std::istreambuf_iterator<char>(stat)), {});
            // Fields after the command's closing parenthesis; utime and stime are the 12th and
            // 13th of them.
            std::istringstream fields(text.substr(text.rfind(')') + 2));
            std::string field;
            double ticks = 0;
            for (int index = 1; index <= 13 && fields >> field; ++index) {
                if (index >= 12) {
                    ticks += std::atof(field.c_str());
                }
            }
            total += ticks * tick;
        }
    }
    return total;
}

struct ServerFigures {
    Summary list;
    Summary busy;
    Summary idle;
};

// The list and first-call figures of one server core built by `parts`.
ServerFigures measureServer(const norvane::server::ScanServer::PartsFactory& parts,
                            int listRequests, std::chrono::milliseconds idle, int samples,
                            std::chrono::seconds cpuSpan) {
    ServerFigures figures;
    norvane::server::ScanServer server(parts, false);
    server.startListening(0);
    std::size_t lines = 0;
    const double first = commandConnection(server.port(), 21, &lines);
    std::printf("%-44s %.2f ms (%zu lines)\n", "first C_ScannersList after start", first, lines);

    std::vector<double> lists;
    int busy = 0;
    for (int i = 0; i < listRequests; ++i) {
        std::this_thread::sleep_for(20ms);
        const double elapsed = commandConnection(server.port(), 21, &lines);
        if (elapsed < 0) {
            ++busy;
        } else {
            lists.push_back(elapsed);
        }
    }
    figures.list = summarise(lists);
    print("C_ScannersList connection (from cache)", lists.size(), figures.list);
    if (busy > 0) {
        std::printf("  (%d connections found the previous one still closing)\n", busy);
    }

    // A busy server (connections closer together than the refresh pause) and an idle one.
    for (const auto spacing : {std::chrono::milliseconds(700), idle}) {
        std::vector<double> states;
        for (int i = 0; i < samples; ++i) {
            std::this_thread::sleep_for(spacing);
            const double elapsed = commandConnection(server.port(), 11, &lines);
            if (elapsed >= 0) {
                states.push_back(elapsed);
            }
        }
        const std::string what =
            "C_State first SANE call, every " + std::to_string(spacing.count()) + " ms";
        const Summary summary = summarise(states);
        print(what.c_str(), states.size(), summary);
        (spacing == idle ? figures.idle : figures.busy) = summary;
    }
    std::printf("idle/busy first call: median %.2f, max %.2f (target: median at most 1.2)\n",
                figures.idle.median / figures.busy.median, figures.idle.max / figures.busy.median);

    const double cpuBefore = cpuMilliseconds();
    std::this_thread::sleep_for(cpuSpan);
    const double cpu = cpuMilliseconds() - cpuBefore;
    std::printf("processor time while idle for %lld s: %.0f ms (%.2f%% of one core)\n",
                static_cast<long long>(cpuSpan.count()), cpu,
                cpu / (10.0 * static_cast<double>(cpuSpan.count())));
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    const int listRequests = argc > 1 ? std::atoi(argv[1]) : 300;
    const int scanimageRuns = argc > 2 ? std::atoi(argv[2]) : 3;
    const int idleSeconds = argc > 3 ? std::atoi(argv[3]) : 10;
    const double enumerationSeconds = argc > 4 ? std::atof(argv[4]) : 3.4;
    const int cpuSeconds = argc > 5 ? std::atoi(argv[5]) : 60;
    const fs::path config = useSlowSaneConfiguration();
    SilentSaneHost silentHost(
        std::chrono::milliseconds(static_cast<long long>(enumerationSeconds * 1000)));
    std::printf("SANE configuration: %s (test, and net waiting %.1f s for %s)\n", config.c_str(),
                enumerationSeconds, SilentSaneHost::kAddress);

    std::vector<double> enumerations;
    for (int run = 0; run < scanimageRuns; ++run) {
        const auto start = Clock::now();
        if (std::system("scanimage -L > /dev/null 2>&1") == -1) {
            std::perror("scanimage");
            return 1;
        }
        enumerations.push_back(millisecondsSince(start));
    }
    const Summary scanimage = summarise(enumerations);
    print("scanimage -L", enumerations.size(), scanimage);

    const fs::path helper = fs::read_symlink("/proc/self/exe").parent_path() / "NorvaneProSRV";
    const auto idle = std::chrono::milliseconds(1000 * idleSeconds);
    const auto cpuSpan = std::chrono::seconds(cpuSeconds);
    const int samples = 6;
    std::printf("\nBefore: devices enumerated in the server's own process:\n");
    const ServerFigures before =
        measureServer(norvane::server::makeProductionParts, listRequests, idle, samples, cpuSpan);
    std::printf("\nAfter: devices enumerated by %s in a helper process:\n", helper.c_str());
    const ServerFigures after =
        measureServer(norvane::server::productionParts(norvane::server::ConnectionLimits{}, helper),
                      listRequests, idle, samples, cpuSpan);

    std::printf("\nlist/scanimage: median %.4f, max %.4f (target at most 0.05)\n",
                after.list.median / scanimage.median, after.list.max / scanimage.median);
    std::printf("list median before %.2f ms, after %.2f ms\n", before.list.median,
                after.list.median);
    fs::remove_all(config);
    return 0;
}
