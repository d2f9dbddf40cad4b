#include "client/core/scanner_list_query.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/client/fake_scan_server.h"

namespace norvane::testing {
namespace {

using client::ScannerListOutcome;

// Answers the list command with `lines`, reads the end code and closes the connection.
FakeScanServer::Script listing(std::int32_t count, std::vector<std::string> lines,
                               std::atomic<bool>* ending = nullptr) {
    return [count, lines, ending](ServedConnection& connection) {
        WireChannel& wire = connection.wire();
        wire.readLine();
        wire.readInteger();
        wire.writeInteger(count);
        for (const auto& line : lines) {
            wire.writeLine(line);
        }
        wire.readInteger();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (ending != nullptr) {
            *ending = true;
        }
    };
}

TEST(ScannerListQueryTest, SendsTheCommandAndDropsTheLeadingEmptyLine) {
    std::atomic<bool> ending{false};
    FakeScanServer server(listing(3, {"", "test:0", "test:1", "not read"}, &ending));
    client::JobControl control;
    const ScannerListOutcome outcome = client::QueryScannerList(server.entry(), control);
    // The query ends once the server has closed the connection, so the server is free for the
    // next one.
    EXPECT_TRUE(ending);
    EXPECT_EQ(outcome.kind, ScannerListOutcome::kListed);
    EXPECT_EQ(outcome.scanners, (std::vector<std::string>{"test:0", "test:1"}));
    ASSERT_TRUE(server.waitForConnections(1));
    EXPECT_EQ(server.connections().at(0), "Norvane Pro\r\n" + wireInteger(21) + wireInteger(999));
}

TEST(ScannerListQueryTest, OutcomesOfTheQuery) {
    struct Case {
        const char* what;
        FakeScanServer::Script script;
        ScannerListOutcome::Kind kind;
    };
    const Case cases[] = {
        {"count 0", listing(0, {}), ScannerListOutcome::kNoScanners},
        {"count 1", listing(1, {""}), ScannerListOutcome::kNoScanners},
        {"closed before replying", [](ServedConnection&) {}, ScannerListOutcome::kBusy},
        {"listed, connection left open after the end code",
         [](ServedConnection& c) {
             listing(2, {"", "test:0"})(c);
             for (;;) {
                 c.wire().readRawText(1);
             }
         },
         ScannerListOutcome::kListed},
        {"closed after the count",
         [](ServedConnection& c) {
             c.wire().readLine();
             c.wire().readInteger();
             c.wire().writeInteger(5);
         },
         ScannerListOutcome::kUnreachable},
    };
    for (const Case& c : cases) {
        FakeScanServer server(c.script);
        client::JobControl control;
        const ScannerListOutcome outcome = client::QueryScannerList(server.entry(), control);
        EXPECT_EQ(outcome.kind, c.kind) << c.what;
        EXPECT_EQ(outcome.scanners.empty(), c.kind != ScannerListOutcome::kListed) << c.what;
    }

    std::string nobody;
    {
        FakeScanServer gone(listing(0, {}));
        nobody = gone.entry();
    }
    client::JobControl control;
    EXPECT_EQ(client::QueryScannerList(nobody, control).kind, ScannerListOutcome::kUnreachable);
    EXPECT_EQ(client::QueryScannerList("host:notaport", control).kind,
              ScannerListOutcome::kUnreachable);
    control.cancel();
    EXPECT_EQ(client::QueryScannerList(nobody, control).kind, ScannerListOutcome::kCancelled);
}

}  // namespace
}  // namespace norvane::testing
