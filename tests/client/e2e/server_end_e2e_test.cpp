// The client's scan job against the real headless server on SANE's test backend, slowed down so
// that each phase of a job lasts long enough to stop or kill the server in it: a server that goes
// after it took the job is a lost connection, in every phase and whatever the signal, and only a
// server that refuses the job (it serves another client) is busy.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "client/core/scan_job_driver.h"
#include "common/wire.h"
#include "tests/client/core/recording_observer.h"
#include "tests/eventually.h"
#include "tests/server/e2e/server_process.h"

namespace norvane::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// SANE's test backend with a pause in each read: a page at the job's resolution takes seconds.
class SlowTestBackend {
  public:
    SlowTestBackend() {
        folder_ = fs::temp_directory_path() / ("norvane-slow-sane-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        std::ofstream(folder_ / "dll.conf") << "test\n";
        std::ofstream(folder_ / "test.conf") << "number_of_devices 2\n"
                                                "read-delay true\n"
                                                "read-delay-duration 200000\n";
        if (const char* previous = std::getenv("SANE_CONFIG_DIR")) {
            previous_ = previous;
        }
        ::setenv("SANE_CONFIG_DIR", folder_.c_str(), 1);
    }
    ~SlowTestBackend() {
        ::setenv("SANE_CONFIG_DIR", previous_.c_str(), 1);
        fs::remove_all(folder_);
    }

  private:
    fs::path folder_;
    std::string previous_;
};

// Answers the paging dialog from the test: "Next" at once for the first `nextPages` pages, then
// waits for the user as the dialog does.
class Dialog : public client::PagePacer {
  public:
    Dialog(client::JobControl& control, int nextPages) : control_(control), next_(nextPages) {}
    bool nextPage(std::int32_t pages, bool) override {
        asked = pages + 1;
        return pages < next_ || control_.awaitPageAnswer();
    }
    std::atomic<int> asked{0};

  private:
    client::JobControl& control_;
    int next_;
};

struct Phase {
    const char* what;
    std::function<void(client::ScanJobSettings&)> choose;
    int nextPages;
    // True once the job is in the phase.
    std::function<bool(const RecordingObserver&, const Dialog&)> reached;
};

bool scanningSince(const RecordingObserver& observer, int spells) {
    const auto events = observer.events();
    return std::count(events.begin(), events.end(), "scanning") >= spells &&
           events.back() == "scanning";
}

class ServerEndE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("norvane-server-end-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    client::ScanJobSettings settings(const ServerProcess& server) const {
        client::ScanJobSettings chosen;
        chosen.serverEntry = "127.0.0.1:" + std::to_string(server.port());
        chosen.scannerName = "test:0";
        chosen.resolution = 150;
        chosen.pixelType = 1;
        chosen.fileType = "PNG";
        chosen.folder = folder_.string();
        return chosen;
    }

    fs::path folder_;
};

TEST_F(ServerEndE2E, AServerStoppedOrKilledInAnyPhaseIsALostConnection) {
    const SlowTestBackend slow;
    const Phase phases[] = {
        {"while a single page scans", [](client::ScanJobSettings&) {}, 0,
         [](const RecordingObserver& o, const Dialog&) { return scanningSince(o, 1); }},
        {"while the dialog waits for the first page",
         [](client::ScanJobSettings& s) {
             s.multiple = true;
             s.oneFile = true;
             s.fileType = "PDF";
         },
         0, [](const RecordingObserver&, const Dialog& d) { return d.asked >= 1; }},
        {"while a flatbed page scans",
         [](client::ScanJobSettings& s) {
             s.multiple = true;
             s.oneFile = true;
             s.fileType = "PDF";
         },
         1, [](const RecordingObserver& o, const Dialog&) { return scanningSince(o, 1); }},
        {"between feeder pages",
         [](client::ScanJobSettings& s) {
             s.multiple = true;
             s.adf = true;
         },
         0,
         [](const RecordingObserver& o, const Dialog&) {
             const auto events = o.events();
             const bool stored = std::any_of(events.begin(), events.end(), [](const auto& e) {
                 return e.starts_with("stored ");
             });
             return stored && events.back() == "scanning";
         }},
    };
    for (const Phase& phase : phases) {
        for (const int signal : {SIGTERM, SIGKILL}) {
            const std::string what =
                std::string(phase.what) + (signal == SIGTERM ? ", stopped" : ", killed");
            ServerProcess server;
            client::ScanJobSettings chosen = settings(server);
            phase.choose(chosen);
            RecordingObserver observer;
            client::JobControl control;
            Dialog dialog(control, phase.nextPages);
            client::JobOutcome outcome;
            std::thread job([&] {
                outcome =
                    client::runScan(chosen, observer, dialog, control, [] { return "1.1.2027"; });
            });
            const bool reached = eventually([&] { return phase.reached(observer, dialog); }, 60s);
            EXPECT_TRUE(reached) << what;
            // A moment into the phase, as a person would stop it.
            std::this_thread::sleep_for(300ms);
            ::kill(server.pid(), signal);
            const auto signalled = std::chrono::steady_clock::now();
            const bool ended = eventually(
                [&] { return !observer.lastStatus().empty() && observer.lastStatus()[0] == '!'; },
                30s);
            if (!ended) {
                control.cancel();
            }
            job.join();
            EXPECT_TRUE(ended) << what << ": " << observer.lastStatus();
            EXPECT_EQ(observer.lastStatus(), "!IDS_201") << what;
            // The end is told at once, not when the user would next press a button.
            EXPECT_LT(std::chrono::steady_clock::now() - signalled, 10s) << what;
            server.stop();
            for (const auto& entry : fs::directory_iterator(folder_)) {
                if (phase.what == std::string("between feeder pages")) {
                    fs::remove(entry.path());
                } else {
                    ADD_FAILURE() << what << ": left " << entry.path();
                }
            }
        }
    }
}

TEST_F(ServerEndE2E, AServerThatServesAnotherClientIsStillBusy) {
    ServerProcess server;
    // Another client holds the one connection: a command connection waiting for its next command.
    auto holder = server.connect();
    WireChannel holding(*holder);
    holding.writeLine("Norvane Pro");
    holding.writeInteger(21);
    const std::int32_t count = holding.readInteger();
    for (std::int32_t line = 0; line < count; ++line) {
        holding.readLine();
    }
    for (const bool flatbed : {false, true}) {
        client::ScanJobSettings chosen = settings(server);
        chosen.multiple = flatbed;
        chosen.oneFile = flatbed;
        RecordingObserver observer;
        client::JobControl control;
        Dialog dialog(control, 1);
        const client::JobOutcome outcome =
            client::runScan(chosen, observer, dialog, control, [] { return "1.1.2027"; });
        const auto statuses = observer.statuses();
        ASSERT_GE(statuses.size(), 2u);
        EXPECT_EQ(std::vector<std::string>(statuses.end() - 2, statuses.end()),
                  (std::vector<std::string>{"!IDS_17", "!IDS_18"}))
            << (flatbed ? "flatbed" : "single");
    }
    holding.writeInteger(999);
}

}  // namespace
}  // namespace norvane::testing
