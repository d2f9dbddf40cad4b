/*
 * Accepts HTTP connections on one or more ports and tracks them until they end. listen binds
 * acceptors and posts each one's first accept to io_, which ioThread_ runs; every accept then
 * leads to the next. A connection that admission_ lets in is numbered, recorded in connections_
 * and started, and the callback in context_ takes its number out again. The settings are stored
 * without a lock, so they must be in place before listen. stop works once, in a fixed order:
 * acceptors and connections, then handlers, then the I/O thread.
 */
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

// A dual-stack socket reports an IPv4 client in IPv4-mapped IPv6 form. Turning that back gives a
// client the same text whichever kind of socket took it.
std::string peerAddress(const tcp::endpoint& endpoint) {
    const asio::ip::address address = endpoint.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
    }
    return address.to_string();
}

// `dualStack`: an IPv6 socket takes IPv4 too; else IPv6 only, so that "::" and "0.0.0.0" can be
// chosen together.
std::unique_ptr<HttpFront::Acceptor> bindAcceptor(asio::io_context& io,
                                                  const asio::ip::address& address,
                                                  std::uint16_t port, bool dualStack) {
    auto acceptor = std::make_unique<HttpFront::Acceptor>(io.get_executor());
    const tcp::endpoint endpoint(address, port);
    boost::system::error_code error;
    acceptor->open(endpoint.protocol(), error);
    if (error) {
        return nullptr;
    }
    // Both options must be set before bind. This one lets the port be bound again while
    // connections of an earlier run linger in TIME_WAIT; the IPv6 one is set either way because
    // the system's default varies.
    acceptor->set_option(HttpFront::Acceptor::reuse_address(true), error);
    if (address.is_v6()) {
        acceptor->set_option(asio::ip::v6_only(!dualStack), error);
    }
    acceptor->bind(endpoint, error);
    if (!error) {
        acceptor->listen(asio::socket_base::max_listen_connections, error);
    }
    return error ? nullptr : std::move(acceptor);
}

// The dual-stack IPv6 wildcard comes first, since one socket then covers both families; the IPv4
// wildcard is tried only when that fails.
std::unique_ptr<HttpFront::Acceptor> bindEveryAddress(asio::io_context& io, std::uint16_t port) {
    // A system without IPv6 still serves IPv4 clients.
    for (const auto& address : {asio::ip::address(asio::ip::address_v6::any()),
                                asio::ip::address(asio::ip::address_v4::any())}) {
        if (auto acceptor = bindAcceptor(io, address, port, true)) {
            return acceptor;
        }
    }
    return nullptr;
}

}  // namespace

HttpFront::HttpFront(HttpLimits limits, Handler handler)
    : admission_(limits.maxConnections, limits.maxConnectionsPerAddress),
      context_{limits, std::move(handler), {}, nullptr, nullptr, {}},
      work_(asio::make_work_guard(io_)),
      handlers_(limits.handlerThreads) {
    // handlers_ is declared after context_ and so is built later, which is why the context starts
    // with null and gets the pool here.
    context_.handlers = &handlers_;
    context_.closed = [this](std::uint64_t number) { connectionClosed(number); };
}

// The I/O thread must be joined before the members go: its work uses them, and destroying a
// joinable std::thread ends the process.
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

void HttpFront::listenOn(std::vector<std::string> addresses) {
    listenAddresses_ = std::move(addresses);
}

std::uint16_t HttpFront::listen(std::uint16_t port) {
    // Everything is bound before anything is served. If one address fails, the exception destroys
    // this vector and closes the ones already bound, so a call serves all its addresses or none.
    std::vector<std::unique_ptr<HttpFront::Acceptor>> bound;
    if (listenAddresses_.empty()) {
        bound.push_back(bindEveryAddress(io_, port));
        if (bound.back() == nullptr) {
            throw ListenError("Cannot listen for HTTP clients on port " + std::to_string(port));
        }
    }
    for (const std::string& text : listenAddresses_) {
        boost::system::error_code invalid;
        const auto address = asio::ip::make_address(text, invalid);
        bound.push_back(invalid ? nullptr : bindAcceptor(io_, address, port, false));
        if (bound.back() == nullptr) {
            throw ListenError("Cannot listen for HTTP clients on " + text + " port " +
                              std::to_string(port));
        }
        // Port 0: the first address picks the port, the others take the same.
        port = bound.back()->local_endpoint().port();
    }
    port = bound.front()->local_endpoint().port();
    for (auto& acceptor : bound) {
        // The reference stays valid after the move and when acceptors_ grows, because the vector
        // holds pointers and the acceptor itself stays put.
        Acceptor& started = *acceptor;
        acceptors_.push_back(std::move(acceptor));
        // Posted rather than called, so that acceptors are used on the I/O thread only, which may
        // already be serving other ports.
        asio::post(io_, [this, &started, port] { accept(started, port); });
    }
    if (!ioThread_.joinable()) {
        ioThread_ = std::thread([this] { io_.run(); });
    }
    return port;
}

void HttpFront::accept(Acceptor& acceptor, std::uint16_t port) {
    acceptor.async_accept(
        [this, &acceptor, port](boost::system::error_code error, HttpConnection::Socket socket) {
            // Closing the acceptor ends its loop: a waiting accept comes back aborted, and one
            // that had already completed is caught by is_open.
            if (error == asio::error::operation_aborted || !acceptor.is_open()) {
                return;
            }
            if (error) {
                // The handler holds the timer, which would otherwise be destroyed, and its wait
                // cancelled, on return from here. The wait's error is not looked at: on an
                // acceptor closed meanwhile the next accept fails and ends the loop.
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

void HttpFront::accepted(HttpConnection::Socket socket, std::uint16_t port) {
    boost::system::error_code error;
    const tcp::endpoint remote = socket.remote_endpoint(error);
    if (error) {
        return;  // gone already
    }
    const tcp::endpoint local = socket.local_endpoint(error);
    if (error) {
        return;
    }
    const std::string peer = peerAddress(remote);
    PeerAdmission::Ticket ticket;
    const PeerAdmission::Verdict verdict = admission_.admit(peer, ticket);
    if (verdict != PeerAdmission::Verdict::Admitted) {
        // The once-a-minute check is asked only when there is an observer. The observer runs on
        // the I/O thread, so a slow one holds up every connection.
        if (onRefused_ && admission_.shouldTellRefusal(peer)) {
            onRefused_(peer, verdict);
        }
        socket.close(error);
        return;
    }
    const std::uint64_t number = nextNumber_++;
    auto connection = std::make_shared<HttpConnection>(
        std::move(socket), context_, std::move(ticket),
        HttpConnection::Ends{peer, peerAddress(local), port}, number);
    {
        // Recorded before start, so that the connection's end finds an entry to erase. The lock is
        // released first because connectionClosed takes it too. The map's weak pointer does not
        // keep the connection alive.
        std::lock_guard lock(connectionsMutex_);
        connections_[number] = connection;
    }
    connection->start();
}

void HttpFront::connectionClosed(std::uint64_t number) {
    ++closed_;
    std::lock_guard lock(connectionsMutex_);
    connections_.erase(number);
}

// Only the first call does the work; a later one, such as the destructor's, returns at once.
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
        // Acceptors and connections are closed on the thread that uses them, while the caller
        // waits for the promise. Called from the I/O thread itself, stop would wait for ever.
        asio::post(io_, [this, &closed] {
            boost::system::error_code ignored;
            for (auto& acceptor : acceptors_) {
                acceptor->close(ignored);
            }
            // Strong pointers are gathered under the lock and closed after it is released: a close
            // may lead to connectionClosed, which takes the same mutex and erases from the map
            // walked here.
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
    // Runs what is ready, on the calling thread, without waiting for more. A stopped io_context
    // runs nothing until it is restarted.
    io_.poll();
}

}  // namespace norvane::server::http
