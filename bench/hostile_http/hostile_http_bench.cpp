// Hostile HTTP peers against the eSCL endpoint of the server, or against one of the candidate
// HTTP libraries (http_candidates beside this program), on loopback only.
//
//   hostile_http_bench [server|httplib|mhd|beast] [slow counts, e.g. 8,50,200,500]
//
// Attackers connect from 127.0.0.1, the real client from 127.0.0.2. Prints:
//   - header floods (8 connections, 1,000,000 small fields each, at most 20 s) from an allowed
//     peer and from a refused one (the server then allows 127.0.0.2 only): resident memory
//     before, at its peak during, and 3 s after the attack (targets: peak <= 50 MB, after within
//     10 MB of before);
//   - slow peers (one head byte every 2 s, closed ones reopened) and silent ones, in the counts
//     given (8, 50, 200, 500 unless given), all from one address: how long the real client's
//     GET took, and the largest count under which it was answered within 1 s (target: 500);
//   - slow peers from many addresses (200, 16 from each, beyond the cap on connections in all),
//     which do not come back once closed: how long until the real client is answered (a library
//     whose limit restarts with every byte never frees its connections);
//   - server only: an eSCL client that creates a job and goes without asking for a page, once
//     by closing its connection and once by vanishing without a word (its connection stays
//     open, silent): how long until another client's job is accepted (target: within the job
//     timeout, here 3 s);
//   - server only, strangers and starvation (hostile_attacks.h): Hosts of a rebound name, a
//     cross-site POST, another address's hands on a job, cookieless sessions, requests that
//     wait for a page or a PDF, PDFs of 1200 dpi pages, one address's pages on disk and slow
//     readers of a PDF, job churn, TLS connections stopped after their ClientHello, FIFO and
//     shared key files.
//
//   hostile_http_bench server --only NAME   one part: floods, slow, vanished, or an attack
//   hostile_http_bench server --before      the attacks without the options an earlier server
//                                           lacks (its storage limits)
//   hostile_http_bench server --pdf-pages N --pdf-dpi D   the document of the PDF waits

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/hostile_http/hostile_attacks.h"
#include "bench/hostile_http/hostile_peers.h"
#include "tests/free_port.h"
#include "tests/server/e2e/server_process.h"

namespace {

using namespace norvane::bench;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
namespace fs = std::filesystem;

constexpr const char* kAttacker = "127.0.0.1";
constexpr const char* kClient = "127.0.0.2";
constexpr double kJobTimeoutSeconds = 3;

// The server under test: the scan server on SANE's test backend, or a candidate library.
class Target {
  public:
    Target(const std::string& kind, const std::string& allowed) {
        port_ = norvane::testing::freeLoopbackPort();
        if (kind == "server") {
            std::vector<std::string> arguments = {"--escl-port", std::to_string(port_),
                                                  "--escl-job-timeout",
                                                  std::to_string(kJobTimeoutSeconds)};
            if (!allowed.empty()) {
                arguments.insert(arguments.end(), {"--allow", allowed});
            }
            server_ = std::make_unique<norvane::testing::ServerProcess>(
                norvane::testing::ServerProcess::Options{}, arguments);
            pid_ = server_->pid();
        } else {
            startCandidate(kind, allowed);
        }
        // Served once the device list is complete.
        for (int attempt = 0; attempt < 300; ++attempt) {
            if (getFrom(allowed.empty() ? kClient : allowed.c_str(), port_, "/eSCL/ScannerStatus",
                        milliseconds(2000))
                    .status == 200) {
                return;
            }
            std::this_thread::sleep_for(milliseconds(100));
        }
        std::fprintf(stderr, "the server under test never answered\n");
        std::exit(1);
    }

    ~Target() {
        if (!server_ && pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    std::uint16_t port() const { return port_; }
    pid_t pid() const { return pid_; }
    bool alive() const { return ::kill(pid_, 0) == 0; }

  private:
    void startCandidate(const std::string& library, const std::string& allowed) {
        const std::string program =
            (fs::read_symlink("/proc/self/exe").parent_path() / "http_candidates").string();
        int pipe[2];
        if (::pipe(pipe) != 0) {
            std::exit(1);
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(pipe[1], 1);
            std::vector<std::string> arguments = {program, library, std::to_string(port_)};
            if (!allowed.empty()) {
                arguments.push_back(allowed);
            }
            std::vector<char*> argv;
            for (auto& argument : arguments) {
                argv.push_back(argument.data());
            }
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            std::_Exit(127);
        }
        ::close(pipe[1]);
        char line[64] = {};
        if (::read(pipe[0], line, sizeof line - 1) <= 0) {
            std::fprintf(stderr, "%s did not start\n", program.c_str());
            std::exit(1);
        }
        ::close(pipe[0]);
    }

    std::unique_ptr<norvane::testing::ServerProcess> server_;
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
};

double megabytes(long kilobytes) {
    return static_cast<double>(kilobytes) / 1024.0;
}

void headerFlood(const std::string& kind, bool refused) {
    Target target(kind, refused ? kClient : "");
    const long before = residentKilobytes(target.pid());
    std::atomic<bool> attacking{true};
    std::atomic<long> peak{before};
    std::thread sampler([&] {
        while (attacking) {
            peak = std::max(peak.load(), residentKilobytes(target.pid()));
            std::this_thread::sleep_for(milliseconds(20));
        }
    });
    const auto start = Clock::now();
    const long sent = floodHeaders(kAttacker, target.port(), 8, 1000000, milliseconds(20000));
    const auto seconds = std::chrono::duration<double>(Clock::now() - start).count();
    attacking = false;
    sampler.join();
    std::this_thread::sleep_for(milliseconds(3000));
    const long after = residentKilobytes(target.pid());
    const Answer check = getFrom(refused ? kClient : kClient, target.port(), "/eSCL/ScannerStatus",
                                 milliseconds(5000));
    std::printf(
        "  header flood from %-8s: %.1f MB before, %.1f MB peak, %.1f MB after (%+.1f); %ld "
        "fields sent in %.1f s; server %s, then answered %d\n",
        refused ? "refused" : "allowed", megabytes(before), megabytes(peak), megabytes(after),
        megabytes(after - before), sent, seconds, target.alive() ? "alive" : "DEAD", check.status);
}

void slowPeers(const std::string& kind, const std::vector<int>& counts, bool silent) {
    Target target(kind, "");
    int largestServed = 0;
    for (const int count : counts) {
        SlowPeers peers(kAttacker, target.port(), count, silent);
        // Two passes, 2 s apart, so the server holds them mid-head when the real client comes.
        std::this_thread::sleep_for(milliseconds(2000));
        peers.pass();
        std::atomic<bool> pacing{true};
        std::thread pacer([&] {
            while (pacing) {
                for (int i = 0; i < 20 && pacing; ++i) {
                    std::this_thread::sleep_for(milliseconds(100));
                }
                if (pacing) {
                    peers.pass();
                }
            }
        });
        const Answer answer =
            getFrom(kClient, target.port(), "/eSCL/ScannerStatus", milliseconds(15000));
        pacing = false;
        pacer.join();
        const bool served = answer.status == 200 && answer.took <= milliseconds(1000);
        if (served && count > largestServed) {
            largestServed = count;
        }
        std::printf("  %4d %s peers (%d open at the end): real request %s in %lld ms\n", count,
                    silent ? "silent" : "slow", peers.open(),
                    answer.status == 200 ? "answered" : "NOT answered",
                    static_cast<long long>(answer.took.count()));
    }
    std::printf("  largest count of %s peers with the real request answered within 1 s: %d\n",
                silent ? "silent" : "slow", largestServed);
}

void spreadSlowPeers(const std::string& kind) {
    Target target(kind, "");
    SlowPeers peers(kAttacker, target.port(), 200, false, true);
    const auto start = Clock::now();
    Answer answer;
    std::atomic<bool> pacing{true};
    std::thread pacer([&] {
        while (pacing) {
            for (int i = 0; i < 20 && pacing; ++i) {
                std::this_thread::sleep_for(milliseconds(100));
            }
            if (pacing) {
                peers.pass();
            }
        }
    });
    while (Clock::now() - start < milliseconds(40000)) {
        answer = getFrom(kClient, target.port(), "/eSCL/ScannerStatus", milliseconds(2000));
        if (answer.status == 200) {
            break;
        }
        std::this_thread::sleep_for(milliseconds(200));
    }
    pacing = false;
    pacer.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (answer.status == 200) {
        std::printf("  200 slow peers from 13 addresses: real request answered after %.1f s\n",
                    seconds);
    } else {
        std::printf("  200 slow peers from 13 addresses: real request NOT answered in %.0f s\n",
                    seconds);
    }
}

std::string jobSettings() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><scan:ScanSettings "
           "xmlns:scan=\"http://schemas.hp.com/imaging/escl/2011/05/03\" "
           "xmlns:pwg=\"http://www.pwg.org/schemas/2010/12/sm\"><pwg:Version>2.63</pwg:Version>"
           "<pwg:InputSource>Platen</pwg:InputSource><scan:ColorMode>Grayscale8</scan:ColorMode>"
           "<scan:XResolution>75</scan:XResolution><scan:YResolution>75</scan:YResolution>"
           "<pwg:DocumentFormatExt>image/jpeg</pwg:DocumentFormatExt></scan:ScanSettings>";
}

// Sends a job's POST on `socket` and reads the status line of the answer.
int postJob(int socket) {
    const std::string body = jobSettings();
    const std::string request =
        "POST /eSCL/ScanJobs HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        "Content-Type: text/xml\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body;
    if (::send(socket, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size())) {
        return 0;
    }
    char reply[1024] = {};
    const ssize_t n = ::recv(socket, reply, sizeof reply - 1, 0);
    return n > 12 ? std::atoi(reply + 9) : 0;
}

void vanishedClient(bool closesConnection) {
    Target target("server", "");
    const int first = connectFrom(kAttacker, target.port());
    const int created = postJob(first);
    const auto start = Clock::now();
    if (closesConnection) {
        ::close(first);
    }
    int status = 0;
    while (Clock::now() - start < milliseconds(30000)) {
        const int second = connectFrom(kClient, target.port());
        status = postJob(second);
        ::close(second);
        if (status == 201) {
            break;
        }
        std::this_thread::sleep_for(milliseconds(50));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf(
        "  client %s after its job (%d): scanner free for the next job (%d) after %.2f s "
        "(job timeout %.0f s)\n",
        closesConnection ? "closes its connection" : "vanishes silently", created, status, seconds,
        kJobTimeoutSeconds);
    if (!closesConnection) {
        ::close(first);
    }
}

std::vector<int> parseCounts(const char* text) {
    std::vector<int> counts;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        counts.push_back(std::atoi(item.c_str()));
    }
    return counts;
}

}  // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    // Each figure shows as it comes, also when the output goes to a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::vector<std::string> positional;
    std::string only;
    AttackSettings attacks;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--only" && i + 1 < argc) {
            only = argv[++i];
        } else if (argument == "--before") {
            attacks.withLimits = false;
        } else if (argument == "--pdf-pages" && i + 1 < argc) {
            attacks.pdfPages = std::atoi(argv[++i]);
        } else if (argument == "--pdf-dpi" && i + 1 < argc) {
            attacks.pdfDpi = std::atoi(argv[++i]);
        } else {
            positional.push_back(argument);
        }
    }
    const std::string kind = positional.size() > 0 ? positional[0] : "server";
    const std::vector<int> counts =
        parseCounts(positional.size() > 1 ? positional[1].c_str() : "8,50,200,500");
    // The server under test scans with SANE's test backend, in a configuration of its own.
    const fs::path sane =
        fs::temp_directory_path() / ("hostile-http-sane-" + std::to_string(::getpid()));
    fs::create_directories(sane);
    std::ofstream(sane / "dll.conf") << "test\n";
    // Pages of a picture that compresses as a scanned page does, not of a flat colour.
    std::ofstream(sane / "test.conf") << "test-picture \"Color pattern\"\n";
    ::setenv("SANE_CONFIG_DIR", sane.c_str(), 1);

    std::printf("hostile HTTP peers against %s\n", kind.c_str());
    const auto part = [&](const char* name) { return only.empty() || only == name; };
    if (part("floods")) {
        headerFlood(kind, false);
        headerFlood(kind, true);
    }
    if (part("slow")) {
        slowPeers(kind, counts, false);
        slowPeers(kind, counts, true);
        spreadSlowPeers(kind);
    }
    if (kind == "server" && part("vanished")) {
        vanishedClient(true);
        vanishedClient(false);
    }
    if (kind == "server" && only != "floods" && only != "slow" && only != "vanished") {
        attacks.saneFolder = sane;
        runAttacks(attacks, only);
    }
    fs::remove_all(sane);
    return 0;
}
