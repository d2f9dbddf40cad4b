#include "common/tcp_stream.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "common/tcp_socket.h"
#include "common/wire_error.h"

namespace norvane {

TcpStream::TcpStream(std::unique_ptr<detail::TcpSocket> socket) : socket_(std::move(socket)) {
    std::error_code ignored;
    socket_->socket.set_option(asio::ip::tcp::no_delay(true), ignored);
}

// Runs the close observer too when close() was not called before, so whatever the observer refers
// to must still exist here.
TcpStream::~TcpStream() {
    close();
}

std::unique_ptr<TcpStream> TcpStream::connect(const std::string& host, std::uint16_t port) {
    auto socket = std::make_unique<detail::TcpSocket>(std::make_unique<asio::io_context>());
    std::error_code error;
    asio::ip::tcp::resolver resolver(*socket->ownContext);
    const auto endpoints = resolver.resolve(host, std::to_string(port), error);
    if (error) {
        throw SocketError(error);
    }
    // Tries the resolved addresses in turn until one accepts; the error is set only when none did.
    asio::connect(socket->socket, endpoints, error);
    if (error) {
        throw SocketError(error);
    }
    return std::make_unique<TcpStream>(std::move(socket));
}

namespace {

// In Asio's own category, like the errors of the connect and accept calls, so that callers can
// compare every failure of a stream with Asio's error values.
SocketError lastSocketError() {
    return SocketError(std::error_code(errno, asio::error::get_system_category()));
}

bool wouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

}  // namespace

std::string TcpStream::peerAddress() const {
    std::error_code error;
    const auto peer = socket_->socket.remote_endpoint(error);
    if (error) {
        return {};
    }
    const auto address = peer.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
    }
    return address.to_string();
}

// Use after close() ends in a SocketError here instead of handing an invalid descriptor to the
// kernel.
int TcpStream::openDescriptor() const {
    if (!socket_->socket.is_open()) {
        throw SocketError(std::make_error_code(std::errc::bad_file_descriptor));
    }
    return socket_->socket.native_handle();
}

// Waits until the socket is ready for `events` (or has an error or hang-up to report, which the
// next call then finds), at most until the deadline.
void TcpStream::waitUntilReady(short events,
                               std::optional<std::chrono::steady_clock::time_point> deadline) {
    using namespace std::chrono;
    for (;;) {
        int timeout = -1;
        if (deadline) {
            // Rounded up, so 0.4 ms left waits 1 ms; rounding down would give 0 and report the
            // timeout early.
            const auto left = ceil<milliseconds>(*deadline - steady_clock::now()).count();
            if (left <= 0) {
                throw SocketError(std::make_error_code(std::errc::timed_out));
            }
            // The cap keeps the value within int. A deadline 150 s away is waited for as 60, 60
            // and about 30 s, with the time left worked out again on each pass.
            timeout = static_cast<int>(std::min<long long>(left, 60'000));
        }
        pollfd wait{openDescriptor(), events, 0};
        const int ready = ::poll(&wait, 1, timeout);
        if (ready > 0) {
            return;
        }
        // A slice that ran out or a signal goes round the loop again, where the check above
        // decides whether time is up.
        if (ready < 0 && errno != EINTR) {
            throw lastSocketError();
        }
    }
}

void TcpStream::writeAll(std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
        const ssize_t sent =
            ::send(openDescriptor(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0) {
            bytes = bytes.subspan(static_cast<std::size_t>(sent));
            continue;
        }
        if (!wouldBlock(errno)) {
            throw lastSocketError();
        }
        // The limit counts from the last progress: a slow but moving peer is served.
        std::optional<std::chrono::steady_clock::time_point> deadline;
        if (sendTimeout_.count() > 0) {
            deadline = std::chrono::steady_clock::now() + sendTimeout_;
        }
        waitUntilReady(POLLOUT, deadline);
    }
}

std::size_t TcpStream::readSome(std::span<std::byte> buffer) {
    for (;;) {
        // The buffer must not be empty: a count of 0 is taken as the peer's end of the connection.
        const ssize_t count = ::recv(openDescriptor(), buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (count > 0) {
            return static_cast<std::size_t>(count);
        }
        if (count == 0) {
            throw PeerClosedError();
        }
        if (!wouldBlock(errno)) {
            throw lastSocketError();
        }
        waitUntilReady(POLLIN, readDeadline_);
    }
}

std::optional<std::size_t> TcpStream::spliceSome(int pipe, std::size_t most) {
    for (;;) {
        // A splice waits on a blocking socket whatever its flags say, past the read deadline: it
        // only starts once bytes (or the end) are there, and then takes what has come.
        waitUntilReady(POLLIN, readDeadline_);
        const ssize_t count = ::splice(openDescriptor(), nullptr, pipe, nullptr, most,
                                       SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
        if (count > 0) {
            return static_cast<std::size_t>(count);
        }
        if (count == 0) {
            throw PeerClosedError();
        }
        if (errno == EINVAL) {
            return std::nullopt;
        }
        if (!wouldBlock(errno)) {
            throw lastSocketError();
        }
    }
}

void TcpStream::setReadDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) {
    readDeadline_ = deadline;
}

void TcpStream::endOfService() {
    if (endOfServiceObserver_) {
        endOfServiceObserver_();
    }
}

void TcpStream::enableKeepAlive(std::chrono::seconds idle, std::chrono::seconds interval,
                                int probes) {
    const int fd = openDescriptor();
    const int on = 1;
    const int idleSeconds = static_cast<int>(idle.count());
    const int intervalSeconds = static_cast<int>(interval.count());
    // Stops at the first option that fails, while errno still belongs to it; options set before it
    // stay set. With 60 s idle, 10 s interval and 3 probes, a vanished peer is noticed after about
    // 90 s.
    if (::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0 ||
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof idleSeconds) != 0 ||
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intervalSeconds, sizeof intervalSeconds) !=
            0 ||
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes) != 0) {
        throw lastSocketError();
    }
}

bool TcpStream::keepAliveEnabled() const {
    int on = 0;
    socklen_t size = sizeof on;
    return ::getsockopt(openDescriptor(), SOL_SOCKET, SO_KEEPALIVE, &on, &size) == 0 && on != 0;
}

TcpStream::PeerEnd TcpStream::peerEnd() const {
    pollfd state{openDescriptor(), POLLRDHUP, 0};
    if (::poll(&state, 1, 0) <= 0) {
        return PeerEnd::kOpen;
    }
    if ((state.revents & (POLLHUP | POLLERR)) != 0) {
        return PeerEnd::kReset;
    }
    return (state.revents & POLLRDHUP) != 0 ? PeerEnd::kClosed : PeerEnd::kOpen;
}

bool TcpStream::resetFollows(std::chrono::milliseconds wait) const {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + wait;
    for (;;) {
        // No events asked for: the wait ends only on a hang-up or an error, which poll reports
        // whatever is asked, or at the deadline; the data and the close already seen do not
        // end it.
        pollfd state{openDescriptor(), 0, 0};
        const auto left = ceil<milliseconds>(deadline - steady_clock::now()).count();
        const int ready = ::poll(&state, 1, static_cast<int>(std::max<long long>(left, 0)));
        if (ready > 0) {
            return (state.revents & (POLLHUP | POLLERR)) != 0;
        }
        if (ready == 0 || errno != EINTR) {
            return false;
        }
    }
}

void TcpStream::close() {
    const std::lock_guard lock(socket_->closing);
    if (socket_->closed) {
        return;
    }
    socket_->closed = true;
    // Before the peer can see the end of the connection, so that whatever it does next finds the
    // observer's effect in place.
    if (closeObserver_) {
        // Runs with the mutex held, so the observer must not call close() or interrupt() on this
        // stream.
        closeObserver_();
    }
    std::error_code ignored;
    socket_->socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket_->socket.close(ignored);
}

// Shuts the connection down but leaves the descriptor open, so a thread waiting in poll wakes and
// its next recv or send fails on a descriptor that is still this socket's. The closed flag stays
// false, so a later close() still runs the observer and releases the socket.
void TcpStream::interrupt() {
    const std::lock_guard lock(socket_->closing);
    if (!socket_->closed) {
        ::shutdown(socket_->socket.native_handle(), SHUT_RDWR);
    }
}

}  // namespace norvane
