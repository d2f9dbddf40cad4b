/*
 * Carries a job's bytes over one blocking loopback TCP socket. The constructor sets the options
 * and connects, closedWithin then tells whether the server turned the client away, and readSome
 * and writeAll do the rest. Failures come out as exceptions, with an own type for an orderly end
 * by the peer. close and abort both give up fd_, so the destructor has nothing left to do after
 * them.
 */
#include "bench/soak/loopback_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "common/wire_error.h"

namespace norvane::bench {

namespace {

std::system_error lastError(const char* what) {
    return std::system_error(errno, std::generic_category(), what);
}

}  // namespace

LoopbackConnection::LoopbackConnection(std::uint16_t port, int receiveBuffer,
                                       std::chrono::seconds patience) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        throw lastError("socket");
    }
    // Set before connect, because TCP settles the window scaling during the handshake.
    if (receiveBuffer > 0) {
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    const timeval limit{static_cast<time_t>(patience.count()), 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    const int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // Takes errno before ::close can change it. The destructor does not run when a constructor
        // throws, so the socket is closed here.
        const auto error = lastError("connect");
        ::close(fd_);
        throw error;
    }
}

LoopbackConnection::~LoopbackConnection() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool LoopbackConnection::closedWithin(std::chrono::milliseconds wait) {
    // poll counts an end of stream as readable, so this must run before the first write, while no
    // reply can be on its way.
    pollfd ready{fd_, POLLIN, 0};
    return ::poll(&ready, 1, static_cast<int>(wait.count())) > 0;
}

void LoopbackConnection::writeAll(std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the benchmark.
        const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            throw SocketError(std::error_code(errno, std::generic_category()));
        }
        bytes = bytes.subspan(static_cast<std::size_t>(sent));
    }
}

std::size_t LoopbackConnection::readSome(std::span<std::byte> buffer) {
    const ssize_t got = ::recv(fd_, buffer.data(), buffer.size(), 0);
    if (got == 0) {
        throw PeerClosedError();
    }
    if (got < 0) {
        throw SocketError(std::error_code(errno, std::generic_category()));
    }
    return static_cast<std::size_t>(got);
}

void LoopbackConnection::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void LoopbackConnection::abort() {
    if (fd_ >= 0) {
        // Lingering for zero seconds makes the close drop unsent data and send a reset.
        const linger reset{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        close();
    }
}

}  // namespace norvane::bench
