// The NorvaneClient program, run by a script, against servers that misbehave on purpose: each run
// must end by itself within its time limits, with exit status 1 and a message that says what
// happened, and without taking memory the server asks for.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "tests/client/e2e/client_sandbox.h"
#include "tests/client/fake_scan_server.h"

namespace norvane::testing {
namespace {

using namespace std::chrono_literals;

// The limits the runs are given through the settings file, in seconds.
constexpr int kReplyLimitSeconds = 2;
constexpr int kConnectLimitSeconds = 2;
// Far below the 3 GB a list of 2^31 - 1 names took before it was bounded, far above the program's
// own needs.
constexpr long kMostResidentKilobytes = 128 * 1024;

using Step = std::function<void(ServedConnection&)>;

void silent(ServedConnection& connection) {
    for (;;) {
        connection.wire().readRawText(1);
    }
}

void listsOneScanner(ServedConnection& connection) {
    connection.wire().readInteger();
    connection.wire().writeInteger(2);
    connection.wire().writeLine("");
    connection.wire().writeLine("test:0");
    connection.wire().readInteger();
}

// The scan job header after its greeting line up to the job mode: scanner name, six integers,
// the type.
void readJobHeaderButTheMode(ServedConnection& connection) {
    connection.wire().readLine();
    for (int field = 0; field < 6; ++field) {
        connection.wire().readInteger();
    }
    connection.wire().readRawText(3);
}

void readJobHeader(ServedConnection& connection) {
    readJobHeaderButTheMode(connection);
    connection.wire().readInteger();
}

// Serves the scanner-list query with `list` and the scan job with `scan`.
FakeScanServer::Script serving(Step list, Step scan) {
    return [list, scan](ServedConnection& connection) {
        if (connection.wire().readLine() == "Norvane") {
            scan(connection);
        } else {
            list(connection);
        }
    };
}

struct HostileCase {
    const char* what;
    FakeScanServer::Script script;
    const char* message;
};

TEST(HostileServerE2E, EachRunEndsWithItsMessageWithinItsLimitsAndBoundedMemory) {
    const HostileCase cases[] = {
        {"a list of 2^31 - 1 scanners and endless lines",
         serving(
             [](ServedConnection& c) {
                 c.wire().readInteger();
                 c.wire().writeInteger(INT32_MAX);
                 for (;;) {
                     c.wire().writeLine(std::string(100, 'n'));
                 }
             },
             silent),
         // No scanner listed, no scan: the run ends with the list's failure.
         "The server's answer is not valid"},
        {"accepts and never answers", serving(silent, silent), "The server stopped answering"},
        {"reads the job header and says nothing",
         serving(listsOneScanner,
                 [](ServedConnection& c) {
                     readJobHeader(c);
                     silent(c);
                 }),
         "The server stopped answering"},
        {"trickles its file a byte a second",
         serving(listsOneScanner,
                 [](ServedConnection& c) {
                     readJobHeader(c);
                     c.wire().writeInteger(1000);
                     c.wire().writeRawText("%PDF-");
                     for (;;) {
                         c.wire().writeRawText("x");
                         std::this_thread::sleep_for(1s);
                     }
                 }),
         "The server stopped answering"},
        {"announces an empty file",
         serving(listsOneScanner,
                 [](ServedConnection& c) {
                     readJobHeader(c);
                     c.sendFile("");
                     silent(c);
                 }),
         "The server sent an empty file"},
        {"resets the connection after a part of its reply",
         serving(listsOneScanner,
                 [](ServedConnection& c) {
                     // Closing with the job mode unread makes the system answer with a reset.
                     readJobHeaderButTheMode(c);
                     c.wire().writeRawText(std::string(2, '\0'));
                 }),
         "The connection to the server was lost"},
    };
    for (const HostileCase& c : cases) {
        FakeScanServer server(c.script);
        ClientSandbox client;
        const std::string limit = std::to_string(kReplyLimitSeconds);
        client.storeServer(server.port(), "ReplyTimeout=" + limit + "\nScanTimeout=" + limit +
                                              "\nStallTimeout=" + limit + "\nConnectTimeout=" +
                                              std::to_string(kConnectLimitSeconds) + "\n");
        const ClientRun run = client.run(client.scanArguments(), 60s);
        EXPECT_EQ(run.exitStatus, 1) << c.what << ": " << run.standardError;
        EXPECT_NE(run.standardError.find(c.message), std::string::npos)
            << c.what << ": " << run.standardError;
        // At most the list's limit and the job's limit, and the program's start and end.
        EXPECT_LT(run.took, std::chrono::seconds(2 * kReplyLimitSeconds + 10)) << c.what;
        EXPECT_LT(run.peakResidentKilobytes, kMostResidentKilobytes) << c.what;
        EXPECT_TRUE(client.storedFiles().empty()) << c.what;
        std::cout << c.what << ": " << std::chrono::duration<double>(run.took).count() << " s, "
                  << run.peakResidentKilobytes << " KB peak\n";
    }
}

// With the limits a user has without settings: a server that never answers the scanner list,
// which needs no device, is given up within the list's limit, not the minutes a scan may take.
TEST(HostileServerE2E, ASilentServersListIsGivenUpWithinTwentySeconds) {
    FakeScanServer server(serving(silent, silent));
    ClientSandbox client;
    client.storeServer(server.port());
    const ClientRun run = client.run(client.scanArguments(), 120s);
    EXPECT_EQ(run.exitStatus, 1) << run.standardError;
    EXPECT_NE(run.standardError.find("The server stopped answering"), std::string::npos)
        << run.standardError;
    // The list's 20 s, and the program's start and end; the scan never started.
    EXPECT_LT(run.took, 30s);
    EXPECT_EQ(server.connections().size(), 1u);
}

// With the limits a user has without settings: a device that takes longer than three minutes
// before the first byte of its page (1200 dpi on a slow flatbed) is waited for.
TEST(HostileServerE2E, AScanLongerThanThreeMinutesBeforeItsFirstByteSucceeds) {
    FakeScanServer server(serving(listsOneScanner, [](ServedConnection& c) {
        c.readScanJobHeader();
        std::this_thread::sleep_for(185s);
        c.sendPage("slow page");
        silent(c);
    }));
    ClientSandbox client;
    client.storeServer(server.port());
    const ClientRun run = client.run(client.scanArguments(), 300s);
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    ASSERT_EQ(client.storedFiles().size(), 1u);
    EXPECT_EQ(readText(client.storedFiles()[0]), typedFile("PDF", "slow page"));
}

}  // namespace
}  // namespace norvane::testing
