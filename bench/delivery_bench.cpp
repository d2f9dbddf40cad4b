// Deliveries per kind of destination against real servers on loopback: how long the hand-over
// takes (what a finished job waits for), and the time from the hand-over to the file in its
// destination (a folder, paperless-ngx's consume folder, paperless-ngx's API through a stand-in,
// mail through aiosmtpd, a command). Each a median of N runs with the fastest and slowest.
//
//   build/bin/delivery_bench [runs] [megabytes]

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "server/delivery/deliveries.h"
#include "tests/server/delivery/paperless_stand_in.h"
#include "tests/server/delivery/smtp_sink.h"

namespace fs = std::filesystem;
using namespace norvane::server::delivery;
using Clock = std::chrono::steady_clock;

namespace {

// Notes when each attempt of the wrapped sender delivered.
class TimedSender : public Sender {
  public:
    // Takes over the real sender but only refers to the stamp, so the atomic must outlive every
    // sender made with it. The benchmark ensures this by declaring it before the Deliveries object
    // that holds the senders.
    TimedSender(std::unique_ptr<Sender> inner, std::atomic<Clock::rep>& delivered)
        : inner_(std::move(inner)), delivered_(delivered) {}
    // The stamp is stored before the outcome goes back. The benchmark polls the count of delivered
    // jobs, which can react only to a returned outcome, so by then the stamp belongs to the
    // delivery just counted. An attempt that did not deliver leaves the stamp as it was.
    SendOutcome send(SpoolRecord& job, std::stop_token stop) override {
        SendOutcome outcome = inner_->send(job, stop);
        if (outcome.delivered) {
            delivered_ = Clock::now().time_since_epoch().count();
        }
        return outcome;
    }

  private:
    std::unique_ptr<Sender> inner_;
    std::atomic<Clock::rep>& delivered_;
};

double milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// Takes its vectors by value because it sorts them. The middle element is at size / 2, so ten runs
// report the sixth smallest; after the sort, front and back are the fastest and the slowest. Both
// vectors must hold at least one value.
void report(const char* kind, std::vector<double> handOver, std::vector<double> delivered) {
    std::sort(handOver.begin(), handOver.end());
    std::sort(delivered.begin(), delivered.end());
    std::printf("%-26s hand-over %7.2f ms   to its destination %8.2f ms (%.2f .. %.2f)\n", kind,
                handOver[handOver.size() / 2], delivered[delivered.size() / 2], delivered.front(),
                delivered.back());
}

}  // namespace

int main(int argc, char* argv[]) {
    // Text that is not a number reads as 0 and is raised to one run, so the vectors given to
    // report are not empty.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const double megabytes = argc > 2 ? std::atof(argv[2]) : 4.4;
    const fs::path root =
        fs::temp_directory_path() / ("norvane-delivery-bench-" + std::to_string(::getpid()));
    fs::create_directories(root / "jobs");
    const fs::path job = root / "jobs/document.pdf";
    {
        std::mt19937 random(1);
        // Megabytes are decimal here: 4.4 gives 4,400,000 bytes. The fixed seed above makes the
        // content the same from one run of the benchmark to the next.
        std::string bytes(static_cast<std::size_t>(megabytes * 1e6), '\0');
        for (char& c : bytes) {
            c = static_cast<char>(random());
        }
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before anything reads it.
        std::ofstream(job, std::ios::binary) << bytes;
    }
    const fs::path secret = root / "secret";
    std::ofstream(secret) << "0123abcd\n";
    ::chmod(secret.c_str(), 0600);
    norvane::testing::PaperlessStandIn paperless("0123abcd");
    std::string why;
    // Without a mail sink the reason is printed and the mail row is dropped; the other kinds are
    // still measured.
    auto smtp = norvane::testing::SmtpSink::start(root / "smtp", why);
    if (!smtp) {
        std::printf("mail left out: %s\n", why.c_str());
    }
    const fs::path script = root / "take";
    // The script copies its first argument into the folder "taken", which is made below, before
    // the first delivery runs.
    std::ofstream(script) << "#!/bin/sh\ncp \"$1\" " << (root / "taken").string() << "/\n";
    ::chmod(script.c_str(), 0755);
    fs::create_directories(root / "taken");

    std::vector<Destination> destinations;
    Destination folder;
    folder.name = "folder";
    folder.path = root / "folder";
    folder.namePattern = "{yyyy}/{mm}/scan-{yyyy}{mm}{dd}-{HHMMSS}-{n}";
    fs::create_directories(folder.path);
    destinations.push_back(folder);
    // Starts as a copy of the folder destination, so whatever is not set again here keeps that
    // one's value.
    Destination consume = folder;
    consume.name = "paperless-folder";
    consume.kind = DestinationKind::PaperlessFolder;
    consume.path = root / "consume";
    consume.namePattern = "scan-{n}";
    fs::create_directories(consume.path);
    destinations.push_back(consume);
    Destination api;
    api.name = "paperless";
    api.kind = DestinationKind::Paperless;
    api.url = paperless.url();
    api.tokenFile = secret;
    destinations.push_back(api);
    if (smtp) {
        Destination mail;
        mail.name = "mail";
        mail.kind = DestinationKind::Mail;
        mail.server = smtp->server();
        mail.security = MailSecurity::None;
        mail.from = "scans@example.org";
        mail.to = {"anna@example.org"};
        destinations.push_back(mail);
    }
    Destination command;
    command.name = "command";
    command.kind = DestinationKind::Command;
    command.command = {script.string(), "{file}"};
    destinations.push_back(command);

    std::printf("%d runs of a %.1f MB file per kind\n", runs, megabytes);
    for (const Destination& destination : destinations) {
        // Declared before the Deliveries object and so destroyed after it: the senders write
        // through a reference to this stamp.
        std::atomic<Clock::rep> delivered{0};
        std::vector<ReadyDestination> ready;
        ready.push_back(prepareDestination(destination));
        // Clears what the previous kind left behind, so that each kind starts from an empty state
        // folder.
        fs::remove_all(root / "state");
        Deliveries deliveries(
            DeliveryPlaces::in(root / "state"), std::move(ready), nullptr, {},
            [&](const ReadyDestination& d, SenderLog log) -> std::unique_ptr<Sender> {
                return std::make_unique<TimedSender>(makeSender(d, std::move(log)), delivered);
            });
        std::vector<double> handOvers;
        std::vector<double> times;
        for (int run = 0; run < runs; ++run) {
            // Read before the hand-over: a quick delivery could otherwise be counted already, and
            // the loop below would wait for a change that had happened.
            const std::size_t before = deliveries.deliveredJobs(destination.name);
            const auto start = Clock::now();
            const HandOver handed =
                deliveries.handOver(destination.name, {"bench", "Fakevendor A4"}, {{job, 1}});
            const auto returned = Clock::now();
            if (!handed.accepted) {
                std::printf("%s: %s\n", destination.name.c_str(), handed.message.c_str());
                return 1;
            }
            // The 200 microsecond poll does not blur the figure, because the end time comes from
            // the stamp in TimedSender and not from this loop noticing the new count.
            while (deliveries.deliveredJobs(destination.name) == before) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            handOvers.push_back(milliseconds(returned - start));
            // The stamp is a bare tick count of the same steady clock, turned back into a time
            // point here. Both figures start at the same moment, so the time to the destination
            // includes the hand-over.
            times.push_back(
                milliseconds(Clock::time_point(Clock::duration(delivered.load())) - start));
        }
        report(destination.name.c_str(), handOvers, times);
    }
    fs::remove_all(root);
    return 0;
}
