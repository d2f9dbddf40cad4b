#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "byte_stream.h"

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
    void close() override;

    // May be called from another thread: a read or write in progress, and every later one, fails.
    void interrupt();

    // Called once, on the closing thread, when close() first ends the connection, right before
    // the peer can see the end.
    void onClose(std::function<void()> observer) { closeObserver_ = std::move(observer); }

  private:
    std::unique_ptr<detail::TcpSocket> socket_;
    std::function<void()> closeObserver_;
};

}  // namespace norvane
