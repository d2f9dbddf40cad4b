// Soak: scan jobs cut off at random points (in the greeting, in the header, while scanning, in a
// transfer, at a flatbed wait, ...), mixed with whole jobs, against the headless server on SANE's
// test backend. Prints how many whole jobs failed (there must be none), the server's resident
// memory growth per whole job (a run of whole jobs alone first) and per cut-off job, and its open
// descriptors and the files in its TEMP folder before and after. Loopback only; the run is
// bounded by the job counts and by --time-limit.
//
//   build/bin/cutoff_soak_bench [--cutoffs N] [--normal N] [--seed S] [--time-limit SECONDS]
//                               [--by-kind N] [--server PATH] [--keep]
//
// --by-kind N ends with N cut-off jobs of each kind in turn and the growth per job of each kind.
// --server runs another build of the server (an address-sanitizer build, to see what leaks);
// --keep leaves the server's sandbox (its standard error, TEMP folder) in place and names it.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iomanip>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/soak/server_under_test.h"
#include "bench/soak/soak_jobs.h"
#include "common/file_version.h"

namespace {

using norvane::bench::CutPoint;
using norvane::bench::ServerUnderTest;
using norvane::bench::SoakClient;
using Clock = std::chrono::steady_clock;

struct Settings {
    int cutoffs = 1000;
    int normal = 200;
    std::uint32_t seed = 1;
    std::chrono::seconds timeLimit{1800};
    int byKind = 0;
    std::filesystem::path server;
    bool keep = false;
};

bool parse(int argc, char* argv[], Settings& settings) {
    settings.server = norvane::currentExecutablePath().parent_path() / "NorvaneProSRV";
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--keep") {
            settings.keep = true;
            continue;
        }
        if (i + 1 >= argc) {
            return false;
        }
        const std::string value = argv[++i];
        if (option == "--cutoffs") {
            settings.cutoffs = std::stoi(value);
        } else if (option == "--normal") {
            settings.normal = std::stoi(value);
        } else if (option == "--seed") {
            settings.seed = static_cast<std::uint32_t>(std::stoul(value));
        } else if (option == "--time-limit") {
            settings.timeLimit = std::chrono::seconds(std::stoi(value));
        } else if (option == "--by-kind") {
            settings.byKind = std::stoi(value);
        } else if (option == "--server") {
            settings.server = value;
        } else {
            return false;
        }
    }
    return true;
}

void printList(const std::string& title, const std::vector<std::string>& items) {
    std::cout << title << ": " << items.size() << "\n";
    std::map<std::string, int> counts;
    for (const auto& item : items) {
        ++counts[item];
    }
    for (const auto& [item, count] : counts) {
        std::cout << "    " << item << (count > 1 ? " x" + std::to_string(count) : "") << "\n";
    }
}

// Descriptors by kind: sockets, pipes and the like by their kind, files by path.
std::vector<std::string> descriptorKinds(const std::vector<std::string>& targets) {
    std::vector<std::string> kinds;
    for (const auto& target : targets) {
        const auto bracket = target.find(":[");
        kinds.push_back(bracket == std::string::npos ? target : target.substr(0, bracket));
    }
    return kinds;
}

// Lets the server finish the end steps of the last job: one more whole job is served only
// after them.
void settle(SoakClient& client) {
    client.runNormalJob();
    std::this_thread::sleep_for(std::chrono::seconds(2));
}

double perJob(long before, long after, int jobs) {
    return jobs > 0 ? static_cast<double>(after - before) / jobs : 0.0;
}

// Growth per job of each kind, one kind after the other.
void measureEachKind(ServerUnderTest& server, SoakClient& client, int jobsPerKind) {
    std::cout << "Growth per cut-off job by kind (" << jobsPerKind << " each):\n";
    for (int kind = 0; kind < norvane::bench::kCutPointCount; ++kind) {
        const auto point = static_cast<CutPoint>(kind);
        settle(client);
        const long before = server.residentKilobytes();
        for (int i = 0; i < jobsPerKind; ++i) {
            client.runCutOffJob(point);
        }
        settle(client);
        std::cout << "    " << describe(point) << ": " << std::setprecision(2)
                  << perJob(before, server.residentKilobytes(), jobsPerKind) << " KB\n";
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    Settings settings;
    if (!parse(argc, argv, settings)) {
        std::cerr << "usage: cutoff_soak_bench [--cutoffs N] [--normal N] [--seed S] "
                     "[--time-limit SECONDS] [--by-kind N] [--server PATH] [--keep]\n";
        return 2;
    }
    ServerUnderTest server(settings.server, settings.keep);
    SoakClient client(server.port(), settings.seed);
    std::cout << "Server " << settings.server.string() << " on port " << server.port() << ", seed "
              << settings.seed << "\n";

    // Warm up: every mode once, so that libraries and buffers are in place before measuring.
    for (int i = 0; i < 8; ++i) {
        client.runNormalJob();
    }
    settle(client);
    const long rssStart = server.residentKilobytes();
    const auto descriptorsBefore = descriptorKinds(server.openDescriptors());
    const auto filesBefore = server.temporaryFiles();

    std::vector<std::string> failures;
    for (int job = 0; job < settings.normal; ++job) {
        if (auto failure = client.runNormalJob(); !failure.empty()) {
            failures.push_back("whole job " + std::to_string(job) + ": " + failure);
        }
    }
    settle(client);
    const long rssBefore = server.residentKilobytes();

    std::vector<bool> isCutOff(settings.cutoffs, true);
    isCutOff.resize(static_cast<std::size_t>(settings.cutoffs + settings.normal), false);
    std::mt19937 order(settings.seed);
    std::shuffle(isCutOff.begin(), isCutOff.end(), order);

    std::map<CutPoint, int> cutsAt;
    int cutoffsDone = 0;
    int normalDone = 0;
    const auto start = Clock::now();
    bool timedOut = false;
    for (std::size_t job = 0; job < isCutOff.size(); ++job) {
        if (Clock::now() - start > settings.timeLimit) {
            timedOut = true;
            break;
        }
        if (isCutOff[job]) {
            const CutPoint point = client.randomCutPoint();
            client.runCutOffJob(point);
            ++cutsAt[point];
            ++cutoffsDone;
        } else {
            if (auto failure = client.runNormalJob(); !failure.empty()) {
                failures.push_back("job " + std::to_string(job) + ": " + failure);
            }
            ++normalDone;
        }
        if ((job + 1) % 200 == 0) {
            std::cout << "  after " << job + 1 << " jobs: resident " << server.residentKilobytes()
                      << " KB, " << server.openDescriptors().size() << " descriptors, "
                      << failures.size() << " failed whole jobs" << std::endl;
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    settle(client);
    const long rssAfter = server.residentKilobytes();
    const auto descriptorsAfter = descriptorKinds(server.openDescriptors());
    const auto filesAfter = server.temporaryFiles();

    std::cout << std::fixed << std::setprecision(1);
    std::cout << "Jobs: " << cutoffsDone << " cut off, " << normalDone << " whole, in " << seconds
              << " s" << (timedOut ? " (stopped at the time limit)" : "") << "\n";
    for (const auto& [point, count] : cutsAt) {
        std::cout << "    cut off " << describe(point) << ": " << count << "\n";
    }
    std::cout << "Busy refusals before a job was served: " << client.busyRefusals() << "\n";
    std::cout << "Whole jobs failed: " << failures.size() << "\n";
    for (const auto& failure : failures) {
        std::cout << "    " << failure << "\n";
    }
    std::cout << "Resident memory: " << rssStart << " KB at the start, " << rssBefore
              << " KB after " << settings.normal << " whole jobs (" << std::setprecision(2)
              << perJob(rssStart, rssBefore, settings.normal) << " KB per whole job), " << rssAfter
              << " KB after the mixed run (" << perJob(rssBefore, rssAfter, cutoffsDone)
              << " KB per cut-off job)\n";
    if (settings.byKind > 0) {
        measureEachKind(server, client, settings.byKind);
    }
    printList("Descriptors before", descriptorsBefore);
    printList("Descriptors after", descriptorsAfter);
    printList("Files in TEMP before", filesBefore);
    printList("Files in TEMP after", filesAfter);
    std::cout << "Server stop: " << server.stop(std::chrono::seconds(30)) << "\n";
    if (settings.keep) {
        std::cout << "Sandbox kept: " << server.sandbox().string() << "\n";
    }
    return failures.empty() ? 0 : 1;
}
