#include "tcp_listener.h"

#include <chrono>

#include "tcp_socket.h"

namespace norvane {

struct TcpListener::Acceptor {
    asio::io_context context;
    asio::ip::tcp::acceptor acceptor{context};
    asio::steady_timer retry{context};
};

namespace {

void openAndBind(asio::ip::tcp::acceptor& acceptor, std::uint16_t port) {
    std::error_code error;
    // One dual-stack socket takes IPv4 and IPv6; without IPv6 support, IPv4 alone.
    acceptor.open(asio::ip::tcp::v6(), error);
    if (!error) {
        acceptor.set_option(asio::ip::v6_only(false), error);
    }
    asio::ip::tcp::endpoint endpoint(asio::ip::tcp::v6(), port);
    if (error) {
        std::error_code ignored;
        acceptor.close(ignored);
        acceptor.open(asio::ip::tcp::v4());
        endpoint = asio::ip::tcp::endpoint(asio::ip::tcp::v4(), port);
    }
    acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
    acceptor.bind(endpoint, error);
    if (error == asio::error::address_in_use) {
        throw ListenError("Could not bind socket. Address and port are already in use.");
    }
    if (error) {
        throw ListenError("Could not bind socket. " + error.message());
    }
    acceptor.listen(asio::socket_base::max_listen_connections);
}

}  // namespace

TcpListener::TcpListener(Handler handler) : handler_(std::move(handler)) {}

TcpListener::~TcpListener() {
    stop();
}

void TcpListener::start(std::uint16_t port) {
    if (active()) {
        return;
    }
    auto acceptor = std::make_unique<Acceptor>();
    try {
        openAndBind(acceptor->acceptor, port);
    } catch (const std::system_error& error) {
        throw ListenError(std::string("Could not bind socket. ") + error.what());
    }
    port_ = acceptor->acceptor.local_endpoint().port();
    acceptor_ = std::move(acceptor);

    auto acceptNext = std::make_shared<std::function<void()>>();
    *acceptNext = [this, acceptNext] {
        acceptor_->acceptor.async_accept(
            [this, acceptNext](std::error_code error, asio::ip::tcp::socket socket) {
                if (error == asio::error::operation_aborted) {
                    return;
                }
                if (error) {
                    // Out of descriptors or a similar passing fault: try again a moment later.
                    acceptor_->retry.expires_after(std::chrono::milliseconds(50));
                    acceptor_->retry.async_wait([acceptNext](std::error_code) { (*acceptNext)(); });
                    return;
                }
                if (busy_.load()) {
                    std::error_code ignored;
                    socket.close(ignored);
                } else {
                    serve(std::make_unique<TcpStream>(
                        std::make_unique<detail::TcpSocket>(std::move(socket))));
                }
                (*acceptNext)();
            });
    };
    (*acceptNext)();
    accepting_ = std::thread([this, acceptNext]() mutable {
        acceptor_->context.run();
        *acceptNext = nullptr;
    });
}

void TcpListener::serve(std::unique_ptr<TcpStream> stream) {
    // The previous handler may still be finishing its last steps after closing its connection;
    // handlers never overlap.
    if (worker_.joinable()) {
        worker_.join();
    }
    busy_ = true;
    // Once the handler has closed its connection, the client has been served and the next one may
    // come in: a client that reconnects at once is not turned away as if the server were busy.
    stream->onClose([this] { busy_ = false; });
    {
        const std::lock_guard lock(currentMutex_);
        current_ = stream.get();
    }
    worker_ = std::thread([this, stream = std::move(stream)] {
        try {
            handler_(*stream);
        } catch (...) {
            // The handler runs its own end-of-connection steps; nothing may take the server down.
        }
        {
            const std::lock_guard lock(currentMutex_);
            current_ = nullptr;
        }
        stream->close();
    });
}

void TcpListener::stop() {
    if (!active()) {
        return;
    }
    asio::post(acceptor_->context, [this] {
        std::error_code ignored;
        acceptor_->acceptor.close(ignored);
        acceptor_->retry.cancel();
    });
    accepting_.join();
    {
        const std::lock_guard lock(currentMutex_);
        if (current_ != nullptr) {
            current_->interrupt();
        }
    }
    if (worker_.joinable()) {
        worker_.join();
    }
    acceptor_.reset();
}

}  // namespace norvane
