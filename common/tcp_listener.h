#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "tcp_stream.h"

namespace norvane {

// The listening port could not be bound.
class ListenError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Accepts TCP connections on every local IPv4 and IPv6 address and serves one at a time on a
// worker thread. A connection that arrives while one is in service (until its handler closes it) is
// closed at once, without a byte read or written; the one in service is not disturbed.
class TcpListener {
  public:
    using Handler = std::function<void(TcpStream&)>;

    explicit TcpListener(Handler handler);
    ~TcpListener();
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    // Binds the port (0 picks a free one) and starts accepting; throws ListenError.
    void start(std::uint16_t port);
    // Stops accepting, cuts the connection in service and waits until its handler has returned.
    void stop();
    bool active() const { return accepting_.joinable(); }
    // The bound port, also when start was given 0.
    std::uint16_t port() const { return port_; }

  private:
    struct Acceptor;
    void serve(std::unique_ptr<TcpStream> stream);

    Handler handler_;
    std::unique_ptr<Acceptor> acceptor_;
    std::thread accepting_;
    std::thread worker_;
    std::atomic<bool> busy_{false};
    std::mutex currentMutex_;
    TcpStream* current_ = nullptr;
    std::uint16_t port_ = 0;
};

}  // namespace norvane
