#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core/basic_stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "server/http/http_limits.h"
#include "server/http/http_message.h"
#include "server/http/peer_admission.h"
#include "server/http/request_parser.h"

namespace norvane::server::http {

template <class Body>
struct Outgoing;

// What the connections of one front share.
struct ConnectionContext {
    using HeadCheck = std::function<std::optional<HttpResponse>(const HttpRequest&)>;
    HttpLimits limits;
    std::function<HttpResponse(const HttpRequest&)> handler;
    // Asked, where set, whether a request whose client waits before its body is refused on its
    // head alone (see HttpFront::checkHeadsFirst).
    HeadCheck headCheck;
    boost::asio::thread_pool* handlers = nullptr;
    // Where set, each connection takes TLS as well as plain HTTP, told apart by its first byte.
    std::shared_ptr<boost::asio::ssl::context> tls;
    // Told when a connection is gone, with its number.
    std::function<void(std::uint64_t)> closed;
};

// One HTTP/1.1 connection, driven on the front's I/O thread:
//
//   (where TLS is offered) first byte a TLS handshake ──> handshake, within the first request's
//   deadline; otherwise plain HTTP on the same port
//   waiting (keep-alive idle limit) ── first byte ──> reading (one deadline for the request)
//     ── head of a client that waits to send its body (Expect: 100-continue) ──> checking the
//     head (on a handler thread) ── let come ──> "100 Continue", reading the body; ── refused
//     ──> writing the refusal, then closed
//     ── request complete ──> handling (on a handler thread; nothing read meanwhile)
//     ── response still to come ──> awaiting (on the connection's timer; a peer that closes ends
//     it) ── response (held back first where the service asks) ──> writing (send-stall limit) ──
//     keep-alive ──> waiting
//   a limit passed, a cap broken, a peer gone, or "Connection: close" ──> closed
//
// Pipelined requests wait in the read buffer and are answered in order. Between requests the
// buffer is given back, so an idle connection costs only its socket. A body from a growing file
// is sent as its bytes come, through one buffer of the connection's own; while none are there
// the connection looks again after a short pause. Such a body goes chunked to an HTTP/1.1 peer,
// and to an HTTP/1.0 peer, which knows no chunks, as the rest of the connection, closed after
// it.
class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
  public:
    // The front's own I/O context's executor rather than asio's type-erased one: every
    // asynchronous operation's type names the executor many times over, and the erased one's
    // name alone made the debugging information of this file a hundred times its code.
    using Executor = boost::asio::io_context::executor_type;
    using Socket = boost::asio::basic_stream_socket<boost::asio::ip::tcp, Executor>;

    // Where a connection runs between: the peer's address, and the local address and port it
    // reached.
    struct Ends {
        std::string peer;
        std::string localAddress;
        std::uint16_t localPort = 0;
    };

    HttpConnection(Socket socket, const ConnectionContext& context, PeerAdmission::Ticket ticket,
                   Ends ends, std::uint64_t number);
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    void start();
    // Closes the socket; pending operations end. On the I/O thread.
    void close();

  private:
    using TcpStream = boost::beast::basic_stream<boost::asio::ip::tcp, Executor>;
    using TlsStream = boost::beast::ssl_stream<TcpStream>;
    TcpStream& tcp();
    void handshake();
    void awaitRequest();
    void readRequest();
    void headRead(boost::beast::error_code error);
    // The head's answer to a client that waits before its body: a refusal, or "100 Continue".
    void checkedHead(std::optional<HttpResponse> refusal);
    void readBody();
    void requestRead(boost::beast::error_code error);
    // The request with where it came from and how.
    HttpRequest stamped(HttpRequest request) const;
    void refuseRequest(int status, const char* reason);
    void handle(HttpRequest request);
    void respondAfterHoldBack(HttpResponse response);
    void respond(HttpResponse response);
    // Asks the awaited response again after `pause`, each time a little later.
    void awaitResponse(std::shared_ptr<AwaitedResponse> awaited, std::chrono::milliseconds pause);
    // Whether the peer has closed its side (or the connection failed), seen without reading.
    bool peerGone();
    void respondHeadOnly(HttpResponse response);
    void respondGrowing(HttpResponse response);
    void sendGrowing(std::shared_ptr<Outgoing<boost::beast::http::buffer_body>> outgoing);
    template <class Body>
    void send(std::shared_ptr<Outgoing<Body>> outgoing);
    // After a write of `outgoing`: a failed one closes, a finished response lets the connection go
    // on, else `sendMore` writes the next part.
    template <class Body>
    void written(boost::beast::error_code error, std::shared_ptr<Outgoing<Body>> outgoing,
                 void (HttpConnection::*sendMore)(std::shared_ptr<Outgoing<Body>>));
    void responseSent(bool ok);
    void lingerAndClose();
    void drain(std::size_t budget);

    std::variant<TcpStream, TlsStream> stream_;
    bool secure_ = false;
    boost::asio::basic_waitable_timer<std::chrono::steady_clock,
                                      boost::asio::wait_traits<std::chrono::steady_clock>, Executor>
        growthPause_;
    const ConnectionContext& context_;
    PeerAdmission::Ticket ticket_;
    const Ends ends_;
    const std::uint64_t number_;

    boost::beast::flat_buffer buffer_;
    std::optional<RequestParser> parser_;
    bool keepAlive_ = false;
    // The request being answered is a HEAD: its response goes without the body.
    bool headOnly_ = false;
    // The request being answered came as HTTP/1.0.
    bool http10_ = false;
};

}  // namespace norvane::server::http
