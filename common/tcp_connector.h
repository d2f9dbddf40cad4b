#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/tcp_stream.h"
#include "common/wire_error.h"

namespace norvane {

// The connection attempt was called off by cancel().
class ConnectCancelledError : public WireError {
  public:
    ConnectCancelledError() : WireError("Connection attempt cancelled") {}
};

// Opens TCP connections in a way another thread can call off: the name lookup and the connect
// to an unreachable host can take as long as the system allows, and the user must not be kept
// waiting for that.
class TcpConnector {
  public:
    TcpConnector();
    ~TcpConnector();
    TcpConnector(const TcpConnector&) = delete;
    TcpConnector& operator=(const TcpConnector&) = delete;

    // Connects to host (a name, an IPv4 or an IPv6 address) and port. Throws SocketError (timed
    // out when `limit` passed first), or ConnectCancelledError when cancel() was called before or
    // during the attempt. The limit cannot shorten a name lookup that the system's resolver
    // holds: such a lookup ends after the resolver's own time.
    std::unique_ptr<TcpStream> connect(
        const std::string& host, std::uint16_t port,
        std::optional<std::chrono::milliseconds> limit = std::nullopt);

    // May be called from any thread; every later connect() fails at once too.
    void cancel();

  private:
    struct Attempt;
    std::mutex mutex_;
    Attempt* attempt_ = nullptr;
    bool cancelled_ = false;
};

}  // namespace norvane
