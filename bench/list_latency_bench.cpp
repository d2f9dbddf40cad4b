// How fast C_ScannersList answers compared with enumerating the devices (`scanimage -L`), both on
// the SANE configuration of the machine (/etc/sane.d unless SANE_CONFIG_DIR says otherwise).
//
//   list_latency_bench [list requests] [scanimage runs] [idle seconds]
//
// Runs the server's core in this process (SANE layer behind the serialising layer, command
// service, listener on loopback), once enumerating devices through the server program in a
// helper process (NorvaneProSRV beside this program) and once in this process as the server did
// before, and prints for each:
//   - `scanimage -L`: wall time per run;
//   - the first list after start, which waits for the first enumeration;
//   - list connections (connect, greeting, 21, the list, 999), spaced so that background
//     enumerations run in between as they would between real clients;
//   - the first call that reaches SANE on a connection (C_State), on a busy server (connections
//     0.7 s apart) and on an idle one (connections `idle seconds` apart, 10 unless given); an
//     enumeration in this process holds such a call until it ends, one in a helper does not.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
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

// The list and first-call figures of one server core built by `parts`.
Summary measureServer(const norvane::server::ScanServer::PartsFactory& parts, int listRequests,
                      std::chrono::milliseconds idle, int samples) {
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
    const Summary list = summarise(lists);
    print("C_ScannersList connection (from cache)", lists.size(), list);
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
        print(what.c_str(), states.size(), summarise(states));
    }
    return list;
}

}  // namespace

int main(int argc, char** argv) {
    const int listRequests = argc > 1 ? std::atoi(argv[1]) : 300;
    const int scanimageRuns = argc > 2 ? std::atoi(argv[2]) : 3;
    const int idleSeconds = argc > 3 ? std::atoi(argv[3]) : 10;
    const char* config = std::getenv("SANE_CONFIG_DIR");
    std::printf("SANE configuration: %s\n", config != nullptr ? config : "/etc/sane.d (default)");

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
    const int samples = 6;
    std::printf("\nDevices enumerated by %s in a helper process:\n", helper.c_str());
    const Summary list =
        measureServer(norvane::server::productionParts(norvane::server::ConnectionLimits{}, helper),
                      listRequests, idle, samples);
    std::printf("\nDevices enumerated in the server's own process:\n");
    measureServer(norvane::server::makeProductionParts, listRequests, idle, samples);

    std::printf("ratio list/scanimage: median %.4f, max %.4f (target at most 0.05)\n",
                list.median / scanimage.median, list.max / scanimage.median);
    return 0;
}
