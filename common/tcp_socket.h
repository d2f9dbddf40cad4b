#pragma once

#include <asio.hpp>
#include <memory>
#include <mutex>

namespace norvane::detail {

// The Asio socket behind a TcpStream, with the I/O context it needs when the stream owns one.
struct TcpSocket {
    explicit TcpSocket(asio::ip::tcp::socket accepted) : socket(std::move(accepted)) {}
    explicit TcpSocket(std::unique_ptr<asio::io_context> context)
        : ownContext(std::move(context)), socket(*ownContext) {}

    std::unique_ptr<asio::io_context> ownContext;
    asio::ip::tcp::socket socket;
    // Guards closing against an interruption from another thread.
    std::mutex closing;
    bool closed = false;
};

}  // namespace norvane::detail
