#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/byte_stream.h"

namespace norvane {

namespace detail {
struct TcpSocket;
}

// A TCP connection as a blocking byte stream. Nagle's delay is off, so each write goes out at once.
class TcpStream : public ByteStream {
  public:
    explicit TcpStream(std::unique_ptr<detail::TcpSocket> socket);
    ~TcpStream() override;

    // Connects to host (a name, an IPv4 or an IPv6 address) and port; throws SocketError.
    static std::unique_ptr<TcpStream> connect(const std::string& host, std::uint16_t port);

    void writeAll(std::span<const std::byte> bytes) override;
    std::size_t readSome(std::span<std::byte> buffer) override;
    std::optional<std::size_t> spliceSome(int pipe, std::size_t most) override;
    void close() override;
    // A read waiting past the deadline fails with SocketError (timed out).
    void setReadDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) override;
    void endOfService() override;

    // A write that can send nothing for this long fails with SocketError (timed out); zero waits
    // without limit.
    void setSendTimeout(std::chrono::milliseconds timeout) { sendTimeout_ = timeout; }
    // TCP keepalive: after `idle` without traffic the system probes the peer every `interval`,
    // and after `probes` unanswered probes the connection fails, so a peer that vanished without
    // a word is noticed even while nothing is being sent.
    void enableKeepAlive(std::chrono::seconds idle, std::chrono::seconds interval, int probes);
    bool keepAliveEnabled() const;
    // The peer's address (an IPv4 peer of a dual-stack socket as plain IPv4); empty when the
    // connection is gone.
    std::string peerAddress() const;

    // May be called from another thread: a read or write in progress, and every later one, fails.
    void interrupt();

    // How the peer ended the connection, as far as the system has seen, without reading a byte.
    // kReset: the system answered bytes the peer had not read (it closed without reading them,
    // or they reached it after its close); kClosed: an orderly close.
    enum class PeerEnd { kOpen, kClosed, kReset };
    PeerEnd peerEnd() const;
    // After the peer's orderly close: waits at most `wait` for a reset to follow, which comes
    // within a round trip when the peer closed before the bytes sent to it had arrived.
    bool resetFollows(std::chrono::milliseconds wait) const;

    // Called once, on the closing thread, when close() first ends the connection, right before
    // the peer can see the end.
    void onClose(std::function<void()> observer) { closeObserver_ = std::move(observer); }
    // Called on the service's thread when it reports that it has written its last reply.
    void onEndOfService(std::function<void()> observer) {
        endOfServiceObserver_ = std::move(observer);
    }

  private:
    int openDescriptor() const;
    void waitUntilReady(short events,
                        std::optional<std::chrono::steady_clock::time_point> deadline);

    std::unique_ptr<detail::TcpSocket> socket_;
    std::function<void()> closeObserver_;
    std::function<void()> endOfServiceObserver_;
    std::optional<std::chrono::steady_clock::time_point> readDeadline_;
    std::chrono::milliseconds sendTimeout_{0};
};

}  // namespace norvane
