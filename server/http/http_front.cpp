#include "server/http/http_front.h"

#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <future>

#include "common/tcp_listener.h"

namespace norvane::server::http {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// After a failed accept (out of descriptors, say) the front waits this long before the next, so
// that it does not spin while the cause lasts.
constexpr std::chrono::milliseconds kAcceptPause{50};

std::string peerAddress(const tcp::endpoint& endpoint) {
    const asio::ip::address address = endpoint.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
    }
    return address.to_string();
}

std::unique_ptr<tcp::acceptor> bindAcceptor(asio::io_context& io, std::uint16_t port) {
    // A system without IPv6 still serves IPv4 clients.
    for (const auto& address : {asio::ip::address(asio::ip::address_v6::any()),
                                asio::ip::address(asio::ip::address_v4::any())}) {
        auto acceptor = std::make_unique<tcp::acceptor>(io);
        const tcp::endpoint endpoint(address, port);
        boost::system::error_code error;
        acceptor->open(endpoint.protocol(), error);
        if (error) {
            continue;
        }
        acceptor->set_option(tcp::acceptor::reuse_address(true), error);
        if (address.is_v6()) {
            // One socket for IPv4 and IPv6 alike, whatever the system's default.
            acceptor->set_option(asio::ip::v6_only(false), error);
        }
        acceptor->bind(endpoint, error);
        if (!error) {
            acceptor->listen(asio::socket_base::max_listen_connections, error);
        }
        if (!error) {
            return acceptor;
        }
    }
    return nullptr;
}

}  // namespace

HttpFront::HttpFront(HttpLimits limits, Handler handler)
    : admission_(limits.maxConnections, limits.maxConnectionsPerAddress),
      context_{limits, std::move(handler), nullptr, nullptr, {}},
      work_(asio::make_work_guard(io_)),
      handlers_(limits.handlerThreads) {
    context_.handlers = &handlers_;
    context_.closed = [this](std::uint64_t number) { connectionClosed(number); };
}

HttpFront::~HttpFront() {
    stop();
}

void HttpFront::offerTls(std::shared_ptr<asio::ssl::context> context) {
    context_.tls = std::move(context);
}

void HttpFront::restrictPeers(AddressAllowList allowed, RefusalObserver onRefused) {
    admission_.restrict(std::move(allowed));
    onRefused_ = std::move(onRefused);
}

std::uint16_t HttpFront::listen(std::uint16_t port) {
    auto acceptor = bindAcceptor(io_, port);
    if (!acceptor) {
        throw ListenError("Cannot listen for HTTP clients on port " + std::to_string(port));
    }
    const std::uint16_t bound = acceptor->local_endpoint().port();
    tcp::acceptor& started = *acceptor;
    acceptors_.push_back(std::move(acceptor));
    asio::post(io_, [this, &started, bound] { accept(started, bound); });
    if (!ioThread_.joinable()) {
        ioThread_ = std::thread([this] { io_.run(); });
    }
    return bound;
}

void HttpFront::accept(tcp::acceptor& acceptor, std::uint16_t port) {
    acceptor.async_accept(
        [this, &acceptor, port](boost::system::error_code error, tcp::socket socket) {
            if (error == asio::error::operation_aborted || !acceptor.is_open()) {
                return;
            }
            if (error) {
                auto pause = std::make_shared<asio::steady_timer>(io_, kAcceptPause);
                pause->async_wait([this, &acceptor, port, pause](boost::system::error_code) {
                    accept(acceptor, port);
                });
                return;
            }
            accepted(std::move(socket), port);
            accept(acceptor, port);
        });
}

void HttpFront::accepted(tcp::socket socket, std::uint16_t port) {
    boost::system::error_code error;
    const tcp::endpoint remote = socket.remote_endpoint(error);
    if (error) {
        return;  // gone already
    }
    const std::string peer = peerAddress(remote);
    PeerAdmission::Ticket ticket;
    const PeerAdmission::Verdict verdict = admission_.admit(peer, ticket);
    if (verdict != PeerAdmission::Verdict::Admitted) {
        if (onRefused_ && admission_.shouldTellRefusal(peer)) {
            onRefused_(peer, verdict);
        }
        socket.close(error);
        return;
    }
    const std::uint64_t number = nextNumber_++;
    auto connection = std::make_shared<HttpConnection>(std::move(socket), context_,
                                                       std::move(ticket), peer, port, number);
    {
        std::lock_guard lock(connectionsMutex_);
        connections_[number] = connection;
    }
    connection->start();
}

void HttpFront::connectionClosed(std::uint64_t number) {
    std::lock_guard lock(connectionsMutex_);
    connections_.erase(number);
}

void HttpFront::stop() {
    {
        std::lock_guard lock(connectionsMutex_);
        if (stopped_) {
            return;
        }
        stopped_ = true;
    }
    if (ioThread_.joinable()) {
        std::promise<void> closed;
        asio::post(io_, [this, &closed] {
            boost::system::error_code ignored;
            for (auto& acceptor : acceptors_) {
                acceptor->close(ignored);
            }
            std::vector<std::shared_ptr<HttpConnection>> open;
            {
                std::lock_guard lock(connectionsMutex_);
                for (auto& [number, weak] : connections_) {
                    if (auto connection = weak.lock()) {
                        open.push_back(std::move(connection));
                    }
                }
            }
            for (auto& connection : open) {
                connection->close();
            }
            closed.set_value();
        });
        closed.get_future().wait();
    }
    // A handler still running (a page being scanned) finishes; its response finds its
    // connection closed.
    handlers_.join();
    work_.reset();
    io_.stop();
    if (ioThread_.joinable()) {
        ioThread_.join();
    }
    // What the closes aborted completes here, so every connection is gone when stop returns.
    io_.restart();
    io_.poll();
}

}  // namespace norvane::server::http
