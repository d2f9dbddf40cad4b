#include "server/shell/server_stop.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <memory>

#include "common/job_folder.h"
#include "common/protocol/greeting.h"
#include "common/tcp_stream.h"
#include "common/wire.h"
#include "tests/eventually.h"
#include "tests/fakes/fake_scanner.h"
#include "tests/source_tree.h"

namespace norvane::server {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A scan job stuck where no cut reaches it (a device driver that never returns), until the test
// lets it go.
struct StuckJob {
    std::promise<void> letGo;
    std::shared_future<void> released = letGo.get_future().share();
    std::atomic<bool> running{false};
};

ScanServer::PartsFactory stuckParts(const std::shared_ptr<StuckJob>& job) {
    return [job](LogWriter, ScanServer::ErrorReporter) {
        ServerParts parts;
        parts.scanner = std::make_unique<testing::FakeScanner>();
        parts.RunScanJob = [job](WireChannel&, const JobCopies&) {
            job->running = true;
            job->released.wait();
        };
        parts.RunCommandLoop = [](WireChannel&, std::int32_t, const fs::path&) {};
        return parts;
    };
}

// The process ends, with what the program says last and the exit status of a stop, and takes
// its job files with it; the server, still in use by the stuck worker, is never destroyed.
TEST(ServerStopTest, AWorkerStuckPastTheDeadlineEndsTheProcessWithoutItsJobFiles) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The same folder in this process and in the one the death test starts.
    const fs::path temp = testing::buildTree() / "test-temp" / "server-stop";
    fs::create_directories(temp);
    setenv("TEMP", temp.c_str(), 1);

    auto job = std::make_shared<StuckJob>();
    ConnectionLimits limits;
    limits.stopDeadline = 100ms;
    ScanServer server(stuckParts(job), false, limits);
    server.listenOn({"127.0.0.1"});
    server.startListening(0);
    auto client = TcpStream::connect("127.0.0.1", server.port());
    WireChannel wire(*client);
    wire.writeLine(protocol::kScanGreeting);
    ASSERT_TRUE(testing::eventually([&] { return job->running.load(); }));
    const fs::path ownJobFolder = jobFolder();

    EXPECT_EXIT(stopServing(server, [] { std::fputs("last words\n", stderr); }),
                ::testing::ExitedWithCode(0), "last words");
    // The other process's job folder is gone; this process's stays until its server goes.
    for (const auto& entry : fs::directory_iterator(temp)) {
        EXPECT_EQ(entry.path(), ownJobFolder);
    }

    job->letGo.set_value();
    EXPECT_TRUE(server.stopListening()) << "the worker ended in time";
}

}  // namespace
}  // namespace norvane::server
