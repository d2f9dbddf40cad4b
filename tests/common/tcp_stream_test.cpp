#include "common/tcp_stream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "common/tcp_listener.h"
#include "common/wire.h"
#include "common/wire_error.h"

namespace norvane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

bool timedOut(const SocketError& error) {
    return error.code() == std::errc::timed_out;
}

// How a server-side read of one wire line ends, and after how long.
struct ReadOutcome {
    std::string line;
    bool timedOut = false;
    Clock::duration took{};
};

// The peer of a read: it may wait for `readEnded`, which is ready once the read has ended.
using Peer = std::function<void(TcpStream&, const std::shared_future<ReadOutcome>& readEnded)>;

// Serves one connection that reads a single wire line within `timeout` per item, while `client`
// plays the peer.
ReadOutcome readOneLine(std::chrono::milliseconds timeout, const Peer& client) {
    std::promise<ReadOutcome> outcome;
    TcpListener listener([&outcome, timeout](TcpStream& stream) {
        WireChannel channel(stream);
        channel.setReadTimeout(timeout);
        ReadOutcome result;
        const auto started = Clock::now();
        try {
            result.line = channel.readLine();
        } catch (const SocketError& error) {
            result.timedOut = timedOut(error);
        }
        result.took = Clock::now() - started;
        outcome.set_value(result);
    });
    listener.start(0);
    auto stream = TcpStream::connect("127.0.0.1", listener.port());
    const std::shared_future<ReadOutcome> result = outcome.get_future().share();
    std::thread peer([&] { client(*stream, result); });
    const ReadOutcome read = result.get();
    peer.join();
    return read;
}

// The limit holds for a whole item, so a peer that keeps a line alive one byte at a time is cut
// off as surely as a silent one.
TEST(TcpStreamTest, ReadTimeoutCoversAWholeWireItem) {
    struct Case {
        const char* what;
        Peer client;
    };
    const auto send = [](TcpStream& stream, std::string_view text) {
        stream.writeAll(std::as_bytes(std::span(text.data(), text.size())));
    };
    // Each peer keeps to its pace until the read has ended (a limit on the wait only keeps a
    // broken limit from hanging the test).
    const auto untilTheReadEnded = [](const std::shared_future<ReadOutcome>& readEnded) {
        readEnded.wait_for(10s);
    };
    const Case cases[] = {
        {"silent", [&](TcpStream&, const auto& readEnded) { untilTheReadEnded(readEnded); }},
        {"half a line",
         [&](TcpStream& stream, const auto& readEnded) {
             send(stream, "Norv");
             untilTheReadEnded(readEnded);
         }},
        {"a byte at a time",
         [&](TcpStream& stream, const auto& readEnded) {
             for (int i = 0; i < 50; ++i) {
                 try {
                     send(stream, "x");
                 } catch (const WireError&) {
                     return;
                 }
                 if (readEnded.wait_for(40ms) == std::future_status::ready) {
                     return;
                 }
             }
         }},
    };
    for (const auto& testCase : cases) {
        const ReadOutcome read = readOneLine(200ms, testCase.client);
        EXPECT_TRUE(read.timedOut) << testCase.what;
        EXPECT_GE(read.took, 190ms) << testCase.what;
        // A limit per system call would let the trickle go on for its two seconds.
        EXPECT_LT(read.took, 1200ms) << testCase.what;
    }
}

TEST(TcpStreamTest, ALineWithinTheLimitIsRead) {
    const ReadOutcome read = readOneLine(2000ms, [](TcpStream& stream, const auto&) {
        std::this_thread::sleep_for(100ms);
        const std::string line = "Norvane\r\n";
        stream.writeAll(std::as_bytes(std::span(line.data(), line.size())));
    });
    EXPECT_FALSE(read.timedOut);
    EXPECT_EQ(read.line, "Norvane");
}

// A peer that stops reading a large transfer: the send fails once it has made no progress for
// the send timeout, instead of blocking for good.
TEST(TcpStreamTest, SendWithoutProgressTimesOut) {
    std::promise<bool> sendTimedOut;
    TcpListener listener([&sendTimedOut](TcpStream& stream) {
        stream.setSendTimeout(300ms);
        const std::vector<std::byte> chunk(1 << 20);
        try {
            for (int i = 0; i < 256; ++i) {
                stream.writeAll(chunk);
            }
            sendTimedOut.set_value(false);
        } catch (const SocketError& error) {
            sendTimedOut.set_value(timedOut(error));
        }
    });
    listener.start(0);
    auto idleClient = TcpStream::connect("127.0.0.1", listener.port());
    auto result = sendTimedOut.get_future();
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(result.get());
}

TEST(TcpStreamTest, KeepAliveCanBeSwitchedOn) {
    std::promise<std::pair<bool, bool>> seen;
    TcpListener listener([&seen](TcpStream& stream) {
        const bool before = stream.keepAliveEnabled();
        stream.enableKeepAlive(60s, 10s, 6);
        seen.set_value({before, stream.keepAliveEnabled()});
    });
    listener.start(0);
    auto client = TcpStream::connect("127.0.0.1", listener.port());
    EXPECT_EQ(seen.get_future().get(), std::make_pair(false, true));
}

}  // namespace
}  // namespace norvane
