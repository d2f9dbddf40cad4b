#pragma once

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/address_allow_list.h"
#include "server/http/http_connection.h"
#include "server/http/http_limits.h"
#include "server/http/http_message.h"
#include "server/http/peer_admission.h"

namespace norvane::server::http {

// The server's HTTP front: every port it listens on, every connection, and the limits that keep
// each peer's cost bounded (HttpLimits). Connections are read and written on one I/O thread,
// where a slow or silent peer costs a socket and a timer, never a thread; complete requests go
// to the handler on a pool of threads, so a handler may block. A peer is checked at accept
// (allow list, connection caps) before a byte of it is read.
//
// One front serves several ports (listen once per port; the request names the port it reached),
// so that each scanner, or the web page, may have a port of its own.
class HttpFront {
  public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;
    using HeadCheck = ConnectionContext::HeadCheck;
    using Acceptor =
        boost::asio::basic_socket_acceptor<boost::asio::ip::tcp, HttpConnection::Executor>;
    // Told a peer turned away at accept and why; at most once a minute per address.
    using RefusalObserver = std::function<void(const std::string&, PeerAdmission::Verdict)>;
    HttpFront(HttpLimits limits, Handler handler);
    ~HttpFront();
    HttpFront(const HttpFront&) = delete;
    HttpFront& operator=(const HttpFront&) = delete;

    // Serves only peers the list allows (all when it is empty). Set before listening.
    void restrictPeers(AddressAllowList allowed, RefusalObserver onRefused);
    // Takes TLS on every port as well as plain HTTP, with this context's certificate. Set before
    // listening.
    void offerTls(std::shared_ptr<boost::asio::ssl::context> context);
    // A request whose client waits to send its body until it is told to (Expect: 100-continue)
    // is first shown to `check` with its head alone, on a handler thread: a response it gives
    // refuses the request before the body comes, none lets the body come (100 Continue). Without
    // a check every such body is let come. Set before listening.
    void checkHeadsFirst(HeadCheck check) { context_.headCheck = std::move(check); }
    // Binds each port on these addresses only (IPv4 or IPv6 literals) instead of on every
    // address. Set before listening.
    void listenOn(std::vector<std::string> addresses);
    // Binds `port` on every IPv4 and IPv6 address, or on those of listenOn (0 picks a free one),
    // and serves it; returns the port. Throws ListenError. Further ports may be added while
    // others serve (one caller at a time).
    std::uint16_t listen(std::uint16_t port);
    // Stops accepting, closes every connection and waits for the handlers running.
    void stop();
    std::size_t openConnections() const { return admission_.open(); }
    // Connections closed since the start.
    std::uint64_t closedConnections() const { return closed_; }

  private:
    void accept(Acceptor& acceptor, std::uint16_t port);
    void accepted(HttpConnection::Socket socket, std::uint16_t port);
    void connectionClosed(std::uint64_t number);

    PeerAdmission admission_;
    RefusalObserver onRefused_;
    ConnectionContext context_;

    std::mutex connectionsMutex_;
    std::map<std::uint64_t, std::weak_ptr<HttpConnection>> connections_;
    bool stopped_ = false;
    std::atomic<std::uint64_t> nextNumber_{1};
    std::atomic<std::uint64_t> closed_{0};

    boost::asio::io_context io_;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
    std::vector<std::string> listenAddresses_;
    std::vector<std::unique_ptr<Acceptor>> acceptors_;
    boost::asio::thread_pool handlers_;
    std::thread ioThread_;
};

}  // namespace norvane::server::http
