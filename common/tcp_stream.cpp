#include "tcp_stream.h"

#include <sys/socket.h>

#include "tcp_socket.h"
#include "wire_error.h"

namespace norvane {

TcpStream::TcpStream(std::unique_ptr<detail::TcpSocket> socket) : socket_(std::move(socket)) {
    std::error_code ignored;
    socket_->socket.set_option(asio::ip::tcp::no_delay(true), ignored);
}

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
    asio::connect(socket->socket, endpoints, error);
    if (error) {
        throw SocketError(error);
    }
    return std::make_unique<TcpStream>(std::move(socket));
}

void TcpStream::writeAll(std::span<const std::byte> bytes) {
    std::error_code error;
    asio::write(socket_->socket, asio::buffer(bytes.data(), bytes.size()), error);
    if (error) {
        throw SocketError(error);
    }
}

std::size_t TcpStream::readSome(std::span<std::byte> buffer) {
    std::error_code error;
    const std::size_t count =
        socket_->socket.read_some(asio::buffer(buffer.data(), buffer.size()), error);
    if (error == asio::error::eof) {
        throw PeerClosedError();
    }
    if (error) {
        throw SocketError(error);
    }
    return count;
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
        closeObserver_();
    }
    std::error_code ignored;
    socket_->socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket_->socket.close(ignored);
}

void TcpStream::interrupt() {
    const std::lock_guard lock(socket_->closing);
    if (!socket_->closed) {
        ::shutdown(socket_->socket.native_handle(), SHUT_RDWR);
    }
}

}  // namespace norvane
