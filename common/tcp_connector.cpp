/*
 * Runs the lookup and the connect as asynchronous steps on an I/O context of the attempt's own, in
 * the calling thread, so that stopping that context ends the wait. Both the limit's timer and
 * cancel() do so. The mutex guards the cancelled flag and the pointer through which cancel() finds
 * the running attempt. Once the run is over, connect() looks at cancellation first, then the
 * timeout, then the connect's own result.
 */
#include "common/tcp_connector.h"

#include "common/tcp_socket.h"

namespace norvane {

// The I/O context of one attempt: cancel() stops it from another thread, which ends the
// asynchronous lookup and connect that the attempt runs.
struct TcpConnector::Attempt {
    asio::io_context* context;
};

TcpConnector::TcpConnector() = default;
TcpConnector::~TcpConnector() = default;

std::unique_ptr<TcpStream> TcpConnector::connect(const std::string& host, std::uint16_t port,
                                                 std::optional<std::chrono::milliseconds> limit) {
    auto socket = std::make_unique<detail::TcpSocket>(std::make_unique<asio::io_context>());
    asio::io_context& context = *socket->ownContext;
    Attempt attempt{&context};
    {
        // Checking the flag and publishing the attempt under one lock leaves no gap: a cancel()
        // either shows here or finds the attempt. If it stops the context before run(), run()
        // returns at once.
        const std::lock_guard lock(mutex_);
        if (cancelled_) {
            throw ConnectCancelledError();
        }
        attempt_ = &attempt;
    }

    // Stays an error until a handler stores the real result, so a run stopped early cannot pass
    // for a success.
    std::error_code outcome = asio::error::would_block;
    bool timedOut = false;
    asio::steady_timer timer(context);
    if (limit) {
        timer.expires_after(*limit);
        timer.async_wait([&](const std::error_code& error) {
            // A cancelled timer also calls its handler, with an error; only a real expiry counts
            // as a timeout.
            if (!error) {
                timedOut = true;
                context.stop();
            }
        });
    }
    asio::ip::tcp::resolver resolver(context);
    std::error_code notAnAddress;
    const asio::ip::address address = asio::ip::make_address(host, notAnAddress);
    if (!notAnAddress) {
        // An address needs no lookup, which would start a thread and read the system's name
        // service settings for each connection.
        socket->socket.async_connect(asio::ip::tcp::endpoint(address, port),
                                     [&](const std::error_code& connectError) {
                                         outcome = connectError;
                                         // A pending timer would keep run() going until the limit,
                                         // even with the connection made.
                                         timer.cancel();
                                     });
    } else {
        resolver.async_resolve(host, std::to_string(port),
                               [&](const std::error_code& error,
                                   const asio::ip::tcp::resolver::results_type& results) {
                                   if (error) {
                                       outcome = error;
                                       timer.cancel();
                                       return;
                                   }
                                   asio::async_connect(socket->socket, results,
                                                       [&](const std::error_code& connectError,
                                                           const asio::ip::tcp::endpoint&) {
                                                           outcome = connectError;
                                                           timer.cancel();
                                                       });
                               });
    }
    // The handlers run on this thread, so they set the local variables without a lock.
    context.run();

    bool cancelled = false;
    {
        const std::lock_guard lock(mutex_);
        // The attempt lives on this stack, so cancel() must lose sight of it before the function
        // returns.
        attempt_ = nullptr;
        cancelled = cancelled_;
    }
    if (cancelled) {
        std::error_code ignored;
        resolver.cancel();
        socket->socket.close(ignored);
        throw ConnectCancelledError();
    }
    if (timedOut) {
        std::error_code ignored;
        resolver.cancel();
        socket->socket.close(ignored);
        throw SocketError(std::make_error_code(std::errc::timed_out));
    }
    if (outcome) {
        throw SocketError(outcome);
    }
    // run() leaves the context stopped when its work is done; this makes it usable again for the
    // stream that takes it over.
    context.restart();
    return std::make_unique<TcpStream>(std::move(socket));
}

void TcpConnector::cancel() {
    const std::lock_guard lock(mutex_);
    cancelled_ = true;
    // Holding the lock keeps connect() from leaving, and the context from going, during the stop.
    if (attempt_ != nullptr) {
        attempt_->context->stop();
    }
}

}  // namespace norvane
