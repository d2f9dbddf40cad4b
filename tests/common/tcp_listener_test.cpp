#include "common/tcp_listener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "common/wire.h"
#include "common/wire_error.h"
#include "tests/common/captured_standard_error.h"
#include "tests/eventually.h"

namespace norvane {
namespace {

std::unique_ptr<TcpStream> connectTo(const TcpListener& listener, const char* host = "127.0.0.1") {
    return TcpStream::connect(host, listener.port());
}

// Echoes wire integers until the peer closes; each served connection is counted.
class EchoServer {
  public:
    explicit EchoServer(const std::vector<std::string>& addresses = {})
        : listener_([this](TcpStream& stream) {
              ++served;
              WireChannel channel(stream);
              for (;;) {
                  channel.writeInteger(channel.readInteger());
              }
          }) {
        listener_.start(0, addresses);
    }
    TcpListener& listener() { return listener_; }
    std::atomic<int> served{0};

  private:
    TcpListener listener_;
};

TEST(TcpListenerTest, ServesIpv4AndIpv6Loopback) {
    for (const char* host : {"127.0.0.1", "::1"}) {
        EchoServer server;
        auto stream = connectTo(server.listener(), host);
        WireChannel channel(*stream);
        channel.writeInteger(42);
        EXPECT_EQ(channel.readInteger(), 42) << host;
    }
}

// Told its addresses, the listener binds those only, all on one port; an IPv6 address takes no
// IPv4 peers.
TEST(TcpListenerTest, ListensOnTheAddressesItIsToldOnly) {
    struct Case {
        std::vector<std::string> addresses;
        std::vector<const char*> served;
        std::vector<const char*> refused;
    };
    const Case cases[] = {
        {{"127.0.0.1"}, {"127.0.0.1"}, {"127.0.0.2", "::1"}},
        {{"127.0.0.2", "::1"}, {"127.0.0.2", "::1"}, {"127.0.0.1"}},
        {{"::"}, {"::1"}, {"127.0.0.1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.addresses));
        EchoServer server(c.addresses);
        for (const char* host : c.served) {
            auto stream = connectTo(server.listener(), host);
            WireChannel channel(*stream);
            channel.writeInteger(7);
            EXPECT_EQ(channel.readInteger(), 7) << host;
        }
        for (const char* host : c.refused) {
            EXPECT_THROW(connectTo(server.listener(), host), WireError) << host;
        }
    }
}

TEST(TcpListenerTest, AnAddressThatIsNotLocalIsAListenErrorNamingIt) {
    TcpListener listener([](TcpStream&) {});
    try {
        listener.start(0, {"127.0.0.1", "192.0.2.1"});
        FAIL() << "bound an address of another host";
    } catch (const ListenError& error) {
        EXPECT_NE(std::string(error.what()).find("on 192.0.2.1 port "), std::string::npos)
            << error.what();
    }
    EXPECT_FALSE(listener.active());
}

TEST(TcpListenerTest, SecondClientIsClosedAtOnceWhileTheFirstGoesOn) {
    EchoServer server;
    auto first = connectTo(server.listener());
    WireChannel firstChannel(*first);
    firstChannel.writeInteger(1);
    ASSERT_EQ(firstChannel.readInteger(), 1);

    for (int i = 0; i < 20; ++i) {
        auto extra = connectTo(server.listener());
        WireChannel extraChannel(*extra);
        EXPECT_THROW(extraChannel.readInteger(), WireError) << "no byte comes from a busy server";
    }

    firstChannel.writeInteger(2);
    EXPECT_EQ(firstChannel.readInteger(), 2);
    EXPECT_EQ(server.served.load(), 1);

    first->close();
    // The slot is free again once the server has closed its side.
    EXPECT_TRUE(testing::eventually([&] {
        auto next = connectTo(server.listener());
        WireChannel nextChannel(*next);
        try {
            nextChannel.writeInteger(3);
            EXPECT_EQ(nextChannel.readInteger(), 3);
            return true;
        } catch (const WireError&) {
            return false;
        }
    }));
    EXPECT_EQ(server.served.load(), 2);
}

TEST(TcpListenerTest, ReconnectRightAfterTheServerClosedIsServed) {
    TcpListener listener([](TcpStream& stream) {
        WireChannel channel(stream);
        channel.writeInteger(channel.readInteger() + 1);
        stream.close();
    });
    listener.start(0);
    for (int i = 0; i < 50; ++i) {
        auto stream = connectTo(listener);
        WireChannel channel(*stream);
        channel.writeInteger(i);
        ASSERT_EQ(channel.readInteger(), i + 1) << "connection " << i;
        EXPECT_THROW(channel.readInteger(), PeerClosedError);
    }
}

TEST(TcpListenerTest, StopCutsTheConnectionInServiceAndWaitsForIt) {
    const testing::CapturedStandardError standardError;
    std::promise<void> handlerStarted;
    std::promise<void> handlerEnded;
    TcpListener listener([&handlerStarted, &handlerEnded](TcpStream& stream) {
        WireChannel channel(stream);
        handlerStarted.set_value();
        try {
            channel.readInteger();
        } catch (const WireError&) {
            handlerEnded.set_value();
            throw;
        }
    });
    listener.start(0);
    auto client = connectTo(listener);
    ASSERT_EQ(handlerStarted.get_future().wait_for(std::chrono::seconds(10)),
              std::future_status::ready);
    auto ended = handlerEnded.get_future();
    listener.stop();
    EXPECT_EQ(ended.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_FALSE(listener.active());
    // The fault that ended the handler is on standard error for the administrator.
    EXPECT_NE(standardError.text().find(": connection handler failed: "), std::string::npos);
}

TEST(TcpListenerTest, BusyPortIsAListenError) {
    EchoServer first;
    TcpListener second([](TcpStream&) {});
    try {
        second.start(first.listener().port());
        FAIL() << "bound a port in use";
    } catch (const ListenError& error) {
        EXPECT_STREQ(error.what(), "Could not bind socket. Address and port are already in use.");
    }
}

// A handler that has written its last reply and is slow in its closing steps (a scanner
// teardown): the client coming back at once waits for those steps and is served.
TEST(TcpListenerTest, ReconnectDuringTheClosingStepsWaitsForThemAndIsServed) {
    TcpListener listener([](TcpStream& stream) {
        WireChannel channel(stream);
        channel.writeInteger(channel.readInteger() + 1);
        channel.endOfService();
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    });
    listener.start(0);
    for (int i = 0; i < 10; ++i) {
        auto stream = connectTo(listener);
        WireChannel channel(*stream);
        channel.writeInteger(i);
        ASSERT_EQ(channel.readInteger(), i + 1) << "connection " << i;
    }
}

// The client sends its last request and reconnects before the server has even read it.
TEST(TcpListenerTest, ReconnectRightAfterTheLastRequestIsServed) {
    TcpListener listener([](TcpStream& stream) {
        WireChannel channel(stream);
        channel.writeInteger(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(channel.readInteger(), 999);
        channel.endOfService();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    });
    listener.start(0);
    for (int i = 0; i < 10; ++i) {
        auto stream = connectTo(listener);
        WireChannel channel(*stream);
        ASSERT_EQ(channel.readInteger(), 1) << "connection " << i;
        channel.writeInteger(999);
    }
}

// A handler stuck where the cut cannot reach it (a device driver that never returns): new
// clients are still turned away at once, and a stop with a deadline gives up on it in time.
TEST(TcpListenerTest, AStuckHandlerNeitherBlocksAcceptingNorAStopWithADeadline) {
    auto release = std::make_shared<std::promise<void>>();
    auto released = release->get_future().share();
    auto entered = std::make_shared<std::promise<void>>();
    auto listener = std::make_unique<TcpListener>([released, entered](TcpStream&) {
        entered->set_value();
        released.wait();
    });
    listener->start(0);
    auto stuck = connectTo(*listener);
    entered->get_future().wait();

    for (int i = 0; i < 5; ++i) {
        auto extra = connectTo(*listener);
        WireChannel extraChannel(*extra);
        EXPECT_THROW(extraChannel.readInteger(), WireError) << "turned away, not left waiting";
    }

    const auto stopStarted = std::chrono::steady_clock::now();
    EXPECT_FALSE(listener->stop(std::chrono::milliseconds(200)));
    EXPECT_LT(std::chrono::steady_clock::now() - stopStarted, std::chrono::seconds(2));
    EXPECT_FALSE(listener->active());
    // The given-up worker keeps what it needs; it may end after the listener is gone.
    listener.reset();
    release->set_value();
}

}  // namespace
}  // namespace norvane
