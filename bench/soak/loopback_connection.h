#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "common/byte_stream.h"

namespace norvane::bench {

// A client's TCP connection to the server on loopback, as a byte stream, with what a soak needs
// beyond the wire forms: a small receive buffer (so that the server really is in the middle of
// sending when the client stops reading), a bound on every wait, and two ways to go away.
class LoopbackConnection : public ByteStream {
  public:
    // Connects to 127.0.0.1:port; a receiveBuffer of 0 keeps the system's size. Every later read
    // or write that waits longer than `patience` fails with a SocketError.
    LoopbackConnection(std::uint16_t port, int receiveBuffer, std::chrono::seconds patience);
    ~LoopbackConnection() override;
    LoopbackConnection(const LoopbackConnection&) = delete;
    LoopbackConnection& operator=(const LoopbackConnection&) = delete;

    // True when the server ends the connection within `wait` without a byte: the server was
    // busy. The server writes nothing before the client's first line, so a connection it serves
    // stays quiet.
    bool closedWithin(std::chrono::milliseconds wait);

    void writeAll(std::span<const std::byte> bytes) override;
    std::size_t readSome(std::span<std::byte> buffer) override;
    // Ends the connection in order (FIN).
    void close() override;
    // Ends the connection with a reset (RST), as a client that crashes or loses its network.
    void abort();

  private:
    int fd_ = -1;
};

}  // namespace norvane::bench
