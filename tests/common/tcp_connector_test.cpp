#include "common/tcp_connector.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string_view>
#include <thread>
#include <vector>

#include "common/tcp_listener.h"

namespace norvane {
namespace {

using namespace std::chrono_literals;

// A loopback port that accepts nothing: once its backlog is full, a further connect waits for
// an answer to its SYN as long as the system lets it.
class StalledPort {
  public:
    StalledPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length);
        ::listen(fd_, 0);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~StalledPort() { ::close(fd_); }
    std::uint16_t port() const { return port_; }

  private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// Whether this system knows the name "localhost": a bare build system (a chroot without
// /etc/hosts) may not.
bool localhostResolves() {
    addrinfo* found = nullptr;
    const bool resolves = ::getaddrinfo("localhost", nullptr, nullptr, &found) == 0;
    if (found != nullptr) {
        ::freeaddrinfo(found);
    }
    return resolves;
}

// Addresses of either family are connected to as they are, names once looked up.
TEST(TcpConnectorTest, ConnectsAndReportsRefusals) {
    const bool names = localhostResolves();
    for (const char* host : {"127.0.0.1", "::1", "localhost"}) {
        SCOPED_TRACE(host);
        if (!names && std::string_view(host) == "localhost") {
            GTEST_SKIP() << "this system resolves no name localhost: no name was looked up";
        }
        TcpListener listener([](TcpStream&) {});
        listener.start(0);
        TcpConnector connector;
        EXPECT_NE(connector.connect(host, listener.port()), nullptr);
        const std::uint16_t port = listener.port();
        listener.stop();
        TcpConnector refused;
        EXPECT_THROW(refused.connect(host, port), SocketError);
    }
}

TEST(TcpConnectorTest, CancelEndsAnAttemptThatWouldWaitForTheSystemTimeOut) {
    StalledPort stalled;
    // Fill the backlog until a connect no longer completes at once.
    std::vector<std::unique_ptr<TcpStream>> queued;
    std::future<std::unique_ptr<TcpStream>> waiting;
    TcpConnector connector;
    for (int attempt = 0; attempt < 16; ++attempt) {
        waiting = std::async(std::launch::async,
                             [&] { return connector.connect("127.0.0.1", stalled.port()); });
        if (waiting.wait_for(300ms) == std::future_status::timeout) {
            break;
        }
        queued.push_back(waiting.get());
    }
    ASSERT_TRUE(waiting.valid()) << "every connect completed: the backlog never filled";
    connector.cancel();
    // Without the cancel the attempt would wait for the system's time-out, minutes away.
    ASSERT_EQ(waiting.wait_for(30s), std::future_status::ready);
    EXPECT_THROW(waiting.get(), ConnectCancelledError);
    // A cancelled connector stays cancelled.
    EXPECT_THROW(connector.connect("127.0.0.1", stalled.port()), ConnectCancelledError);
}

TEST(TcpConnectorTest, AnAttemptEndsAtItsLimit) {
    StalledPort stalled;
    std::vector<std::unique_ptr<TcpStream>> queued;
    for (int attempt = 0; attempt < 16; ++attempt) {
        TcpConnector connector;
        const auto started = std::chrono::steady_clock::now();
        try {
            queued.push_back(connector.connect("127.0.0.1", stalled.port(), 300ms));
        } catch (const SocketError& error) {
            EXPECT_EQ(error.code(), std::errc::timed_out);
            EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
            return;
        }
    }
    FAIL() << "every connect completed: the backlog never filled";
}

}  // namespace
}  // namespace norvane
