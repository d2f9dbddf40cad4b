/*
 * Runs client::QueryScannerList against a FakeScanServer whose script plays the server's side of a
 * connection, then compares the outcome kind and the scanner names. A full exchange is the
 * client's command line and code, the server's count and lines, and the client's end code. The
 * scripts differ in where they stop, close or keep sending, and that decides which outcome is
 * expected. The unreachable and cancelled outcomes are tested with no server listening.
 */
#include "client/core/scanner_list_query.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <thread>

#include "tests/client/fake_scan_server.h"

namespace norvane::testing {
namespace {

using client::ScannerListOutcome;
using namespace std::chrono_literals;

// Answers the list command with `lines`, reads the end code, runs `beforeClose` when one is given
// and closes the connection.
FakeScanServer::Script listing(std::int32_t count, std::vector<std::string> lines,
                               std::function<void()> beforeClose = {}) {
    // Captured by value, since the script runs after listing() has returned. The count is sent as
    // given and not taken from lines, so a test can send more lines than it announces.
    return [count, lines, beforeClose](ServedConnection& connection) {
        WireChannel& wire = connection.wire();
        wire.readLine();
        wire.readInteger();
        wire.writeInteger(count);
        for (const auto& line : lines) {
            wire.writeLine(line);
        }
        wire.readInteger();
        if (beforeClose) {
            beforeClose();
        }
    };
}

TEST(ScannerListQueryTest, SendsTheCommandAndDropsTheLeadingEmptyLine) {
    std::promise<void> endCodeRead;
    std::promise<void> closeNow;
    // The future is shared because std::function needs a copyable callable and std::future can
    // only be moved. The count of 3 covers the empty line and two names; the fourth line has to
    // stay out of the result.
    FakeScanServer server(listing(3, {"", "test:0", "test:1", "not read"},
                                  [&endCodeRead, closing = closeNow.get_future().share()] {
                                      endCodeRead.set_value();
                                      closing.wait();
                                  }));
    client::JobControl control;
    auto query = std::async(std::launch::async, [&server, &control] {
        return client::QueryScannerList(server.entry(), control);
    });
    // The query ends once the server has closed the connection, so the server is free for the
    // next one: while the server holds the connection after the end code, the query waits.
    const bool endCodeCame = endCodeRead.get_future().wait_for(10s) == std::future_status::ready;
    const bool queryWaited = query.wait_for(0s) == std::future_status::timeout;
    // Set before the ASSERT, which returns on failure: the future from std::async waits for the
    // query in its destructor, and the query could still be waiting for this close.
    closeNow.set_value();
    ASSERT_TRUE(endCodeCame);
    EXPECT_TRUE(queryWaited) << "the query ended before the server closed the connection";
    const ScannerListOutcome outcome = query.get();
    EXPECT_EQ(outcome.kind, ScannerListOutcome::kListed);
    EXPECT_EQ(outcome.scanners, (std::vector<std::string>{"test:0", "test:1"}));
    ASSERT_TRUE(server.waitForConnections(1));
    // Compares everything the client sent, so an extra byte after the end code 999 would fail too.
    EXPECT_EQ(server.connections().at(0), "Norvane Pro\r\n" + wireInteger(21) + wireInteger(999));
}

TEST(ScannerListQueryTest, OutcomesOfTheQuery) {
    struct Case {
        const char* what;
        FakeScanServer::Script script;
        ScannerListOutcome::Kind kind;
    };
    // The leading empty line is part of the count, so 1 still means no scanners and 2 means one. A
    // close before the count gives kBusy, a close after it kLost.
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
        {"closed after the count: a lost connection, not a busy server",
         [](ServedConnection& c) {
             c.wire().readLine();
             c.wire().readInteger();
             c.wire().writeInteger(5);
         },
         ScannerListOutcome::kLost},
        {"reset after the count",
         [](ServedConnection& c) {
             // Closing with the command code unread makes the system answer with a reset.
             c.wire().readLine();
             c.wire().writeInteger(5);
             c.wire().writeLine("");
         },
         ScannerListOutcome::kLost},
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
        // The server is destroyed at the end of this block, so its entry names an address where it
        // no longer listens.
        FakeScanServer gone(listing(0, {}));
        nobody = gone.entry();
    }
    client::JobControl control;
    EXPECT_EQ(client::QueryScannerList(nobody, control).kind, ScannerListOutcome::kUnreachable);
    EXPECT_EQ(client::QueryScannerList("host:notaport", control).kind,
              ScannerListOutcome::kUnreachable);
    // Comes last because the checks above use the same control. The address is the one that just
    // gave kUnreachable, so the cancel has to take precedence over the failed connect.
    control.cancel();
    EXPECT_EQ(client::QueryScannerList(nobody, control).kind, ScannerListOutcome::kCancelled);
}

// A hostile server cannot make the client take memory without end, nor hold it past its limits.
TEST(ScannerListQueryTest, AHostileServerIsHeldToTheListsBoundsAndTheTimeLimits) {
    constexpr auto kLimit = 500ms;
    const std::string name(300, 'n');
    struct Case {
        const char* what;
        FakeScanServer::Script script;
        ScannerListOutcome::Kind kind;
    };
    const auto endlessLines = [&name](std::int32_t count) {
        return [count, &name](ServedConnection& c) {
            c.wire().readLine();
            c.wire().readInteger();
            c.wire().writeInteger(count);
            for (;;) {
                c.wire().writeLine(name);
            }
        };
    };
    // With the leading line counted, kMaxScanners + 2 announces one scanner too many. The end of
    // this test accepts a count of kMaxScanners + 1 with short names, so in the third case the
    // count alone is not what gets refused.
    const Case cases[] = {
        {"the largest count and endless lines", endlessLines(INT32_MAX),
         ScannerListOutcome::kBadReply},
        {"one more scanner than the bound", endlessLines(client::kMaxScanners + 2),
         ScannerListOutcome::kBadReply},
        {"names longer than the bound in all", endlessLines(client::kMaxScanners + 1),
         ScannerListOutcome::kBadReply},
        {"silent after the command",
         [](ServedConnection& c) {
             for (;;) {
                 c.wire().readRawText(1);
             }
         },
         ScannerListOutcome::kStoppedAnswering},
        {"a name trickled a byte at a time",
         [](ServedConnection& c) {
             c.wire().readLine();
             c.wire().readInteger();
             c.wire().writeInteger(3);
             c.wire().writeLine("");
             // A byte every 100 ms with no line end: several arrive within the 500 ms limit, so a
             // limit restarted by each byte would never run out.
             for (;;) {
                 c.wire().writeRawText("t");
                 std::this_thread::sleep_for(100ms);
             }
         },
         ScannerListOutcome::kStoppedAnswering},
    };
    for (const Case& c : cases) {
        FakeScanServer server(c.script);
        client::JobControl control;
        control.setLimits({2s, kLimit});
        const auto began = std::chrono::steady_clock::now();
        const ScannerListOutcome outcome = client::QueryScannerList(server.entry(), control);
        // The margin allows 1.5 s in all, less than the 2 s set as the other limit, so a query
        // that ran until that one would fail here.
        EXPECT_LT(std::chrono::steady_clock::now() - began, kLimit + 1s) << c.what;
        EXPECT_EQ(outcome.kind, c.kind) << c.what;
        EXPECT_TRUE(outcome.scanners.empty()) << c.what;
    }

    // The bounds leave room for every list a server can really have.
    std::vector<std::string> lines{""};
    for (int i = 0; i < client::kMaxScanners; ++i) {
        lines.push_back("test:" + std::to_string(i));
    }
    FakeScanServer largest(listing(client::kMaxScanners + 1, lines));
    client::JobControl control;
    const ScannerListOutcome outcome = client::QueryScannerList(largest.entry(), control);
    EXPECT_EQ(outcome.kind, ScannerListOutcome::kListed);
    EXPECT_EQ(outcome.scanners.size(), static_cast<std::size_t>(client::kMaxScanners));
}

}  // namespace
}  // namespace norvane::testing
