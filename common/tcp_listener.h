#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/address_allow_list.h"
#include "common/tcp_stream.h"

namespace norvane {

// The listening port could not be bound.
class ListenError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Accepts TCP connections on every local IPv4 and IPv6 address, or on the addresses it is told,
// and serves one at a time on a worker thread. A connection that arrives while one is in service is
// closed at once, without a byte read or written; the one in service is not disturbed. Once the
// service has written its last reply (the stream's end of service, or its close), only closing
// steps remain: a connection that arrives then, typically the same client coming back at once,
// waits for them (at most `endStepsWait`) and is then served, instead of being turned away as if
// the server were busy. The first connection to arrive during a service also gets
// `endOfServiceGrace` for the service to reach its end: a client that sends its last request and
// reconnects at once is usually faster than the server's reading of that request. Later arrivals
// are closed at once.
//
//   free ── accepted ──> serving ── end of service or close ──> ending ── handler returned ──> free
class TcpListener {
  public:
    using Handler = std::function<void(TcpStream&)>;
    // Told the address of each peer the allow list turned away.
    using RefusalObserver = std::function<void(const std::string& address)>;
    static constexpr std::chrono::milliseconds kDefaultEndStepsWait{2000};
    static constexpr std::chrono::milliseconds kDefaultEndOfServiceGrace{200};

    explicit TcpListener(Handler handler,
                         std::chrono::milliseconds endStepsWait = kDefaultEndStepsWait,
                         std::chrono::milliseconds endOfServiceGrace = kDefaultEndOfServiceGrace);
    ~TcpListener();
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    // Peers outside `allowed` (when it is not empty) are closed at once, like a connection that
    // arrives while one is in service, and never take the slot. Set before start.
    void restrictPeers(AddressAllowList allowed, RefusalObserver onRefused);

    // Binds the port (0 picks a free one) on every address, or on each of `addresses` (IPv4 or
    // IPv6 literals) when there are any, and starts accepting; throws ListenError.
    void start(std::uint16_t port, const std::vector<std::string>& addresses = {});
    // Stops accepting, cuts the connection in service and waits until its handler has returned,
    // at most `deadline` when one is given. False when the handler is still running (stuck in
    // something the cut cannot reach, such as a device driver): the listener must then outlive
    // it, so the process should end without destroying it.
    bool stop(std::optional<std::chrono::milliseconds> deadline = std::nullopt);
    bool active() const { return accepting_.joinable(); }
    // The bound port, also when start was given 0.
    std::uint16_t port() const { return port_; }

  private:
    struct Acceptor;
    struct Slot;
    // Whether a connection that just arrived may be served; may wait for closing steps.
    bool admit();
    void serve(std::unique_ptr<TcpStream> stream);

    Handler handler_;
    AddressAllowList allowed_;
    RefusalObserver onRefused_;
    const std::chrono::milliseconds endStepsWait_;
    const std::chrono::milliseconds endOfServiceGrace_;
    // Shared with the worker too: its socket belongs to the acceptor's I/O context.
    std::shared_ptr<Acceptor> acceptor_;
    std::thread accepting_;
    std::thread worker_;
    // Shared with the worker, which may outlive a stop that gave up on it.
    std::shared_ptr<Slot> slot_;
    std::uint16_t port_ = 0;
};

}  // namespace norvane
