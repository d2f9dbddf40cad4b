#include "server/http/http_connection.h"

#include <sys/socket.h>

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/detect_ssl.hpp>
#include <boost/beast/core/file.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/file_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <vector>

namespace norvane::server::http {

namespace beast = boost::beast;

namespace {

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Room beyond the head's cap for body bytes and pipelined requests read along with it; the
// parser consumes a body as it comes, so the buffer never needs to hold one whole.
constexpr std::size_t kReadSlack = 16 * 1024;
constexpr std::size_t kIdleReadSize = 1024;
constexpr std::chrono::seconds kLinger{1};
constexpr std::size_t kLingerBytes = 64 * 1024;
// A growing file's bytes go out in pieces of at most this; while none are there, the connection
// looks again after a millisecond, then after twice as long each time up to the longest pause (a
// few rows of a slow scanner come in far longer), and after a millisecond again once bytes came:
// so the first bytes of a page go as soon as they are written, and a fast device's page flows on
// without waiting out a long pause.
constexpr std::size_t kGrowingChunk = 64 * 1024;
constexpr std::chrono::milliseconds kFirstGrowthPause{1};
constexpr std::chrono::milliseconds kLongestGrowthPause{20};
// An awaited response is asked again after a millisecond, then after twice as long each time, up
// to this.
constexpr std::chrono::milliseconds kLongestAwaitPause{20};

}  // namespace

// A response on its way out: the message, its serializer and the service's response, whose
// afterSent runs when this is done with, sent or not. A growing file's body has its reader and
// the buffer its pieces pass through.
template <class Body>
struct Outgoing {
    beast::http::response<Body> message;
    std::optional<beast::http::response_serializer<Body>> serializer;
    HttpResponse response;
    bool whole = false;
    std::optional<GrowingFileReader> reader;
    std::vector<char> chunk;
    std::chrono::milliseconds growthPause = kFirstGrowthPause;

    explicit Outgoing(HttpResponse from) : response(std::move(from)) {}
    ~Outgoing() {
        if (response.afterSent) {
            response.afterSent(whole);
        }
    }
};

namespace {

template <class Body>
void fillHead(Outgoing<Body>& outgoing, bool keepAlive) {
    auto& message = outgoing.message;
    message.version(11);
    message.result(static_cast<unsigned>(outgoing.response.status));
    for (const auto& [name, value] : outgoing.response.headers) {
        message.insert(name, value);
    }
    if (!outgoing.response.contentType.empty()) {
        message.set(beast::http::field::content_type, outgoing.response.contentType);
    }
    message.keep_alive(keepAlive);
    message.prepare_payload();
}

}  // namespace

HttpConnection::HttpConnection(Socket socket, const ConnectionContext& context,
                               PeerAdmission::Ticket ticket, Ends ends, std::uint64_t number)
    : stream_(std::in_place_type<TcpStream>, std::move(socket)),
      growthPause_(tcp().get_executor()),
      context_(context),
      ticket_(std::move(ticket)),
      ends_(std::move(ends)),
      number_(number),
      buffer_(context.limits.maxHeadBytes + kReadSlack) {}

HttpConnection::~HttpConnection() {
    if (context_.closed) {
        context_.closed(number_);
    }
}

HttpConnection::TcpStream& HttpConnection::tcp() {
    return std::visit([](auto& stream) -> TcpStream& { return beast::get_lowest_layer(stream); },
                      stream_);
}

void HttpConnection::start() {
    // The first request's deadline runs from the accept: a peer that connects and says nothing
    // is treated as one that sends its head slowly. Over TLS, the handshake counts against it too.
    tcp().expires_after(context_.limits.requestDeadline);
    if (!context_.tls) {
        readRequest();
        return;
    }
    // A TLS client's first byte is a handshake record, a plain HTTP client's a letter: so one
    // port takes both, and a client of either kind finds the scanner where it was announced.
    beast::async_detect_ssl(std::get<TcpStream>(stream_), buffer_,
                            [self = shared_from_this()](beast::error_code error, bool tls) {
                                if (error) {
                                    self->close();
                                } else if (tls) {
                                    self->handshake();
                                } else {
                                    self->readRequest();
                                }
                            });
}

void HttpConnection::handshake() {
    TcpStream plain = std::move(std::get<TcpStream>(stream_));
    auto& secure = stream_.emplace<TlsStream>(std::move(plain), *context_.tls);
    secure_ = true;
    secure.async_handshake(boost::asio::ssl::stream_base::server, buffer_.data(),
                           [self = shared_from_this()](beast::error_code error, std::size_t used) {
                               if (error) {
                                   self->close();
                                   return;
                               }
                               self->buffer_.consume(used);
                               self->readRequest();
                           });
}

void HttpConnection::close() {
    beast::error_code ignored;
    tcp().socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    tcp().close();
    growthPause_.cancel();
}

void HttpConnection::awaitRequest() {
    if (buffer_.size() > 0) {
        tcp().expires_after(context_.limits.requestDeadline);
        readRequest();
        return;
    }
    tcp().expires_after(context_.limits.keepAliveIdle);
    std::visit(
        [this](auto& stream) {
            stream.async_read_some(
                buffer_.prepare(kIdleReadSize),
                [self = shared_from_this()](beast::error_code error, std::size_t got) {
                    if (error) {
                        self->close();
                        return;
                    }
                    self->buffer_.commit(got);
                    self->tcp().expires_after(self->context_.limits.requestDeadline);
                    self->readRequest();
                });
        },
        stream_);
}

void HttpConnection::readRequest() {
    const HttpLimits& limits = context_.limits;
    parser_.emplace(limits.maxHeadBytes, limits.maxHeaderFields, limits.maxBodyBytes);
    std::visit(
        [this](auto& stream) {
            beast::http::async_read_header(
                stream, buffer_, *parser_,
                [self = shared_from_this()](beast::error_code error, std::size_t) {
                    self->headRead(error);
                });
        },
        stream_);
}

void HttpConnection::headRead(beast::error_code error) {
    if (error || parser_->is_done()) {
        requestRead(error);
        return;
    }
    // HTTP/1.0 knows no interim answers: its client sends the body anyway.
    const HttpRequest& head = parser_->request();
    if (head.version < 11 || !sameName(head.header("Expect"), "100-continue")) {
        readBody();
        return;
    }
    if (!context_.headCheck) {
        checkedHead(std::nullopt);
        return;
    }
    boost::asio::post(*context_.handlers, [self = shared_from_this(), head = stamped(head)] {
        std::optional<HttpResponse> refusal;
        try {
            refusal = self->context_.headCheck(head);
        } catch (const std::exception&) {
            refusal = HttpResponse::text(500, "Internal server error");
        }
        auto executor = self->tcp().get_executor();
        boost::asio::post(executor,
                          [self = std::move(self), refusal = std::move(refusal)]() mutable {
                              self->checkedHead(std::move(refusal));
                          });
    });
}

void HttpConnection::checkedHead(std::optional<HttpResponse> refusal) {
    if (refusal) {
        // The body stays unread: the connection closes after the answer, reading and dropping
        // what the client sends meanwhile.
        parser_.reset();
        keepAlive_ = false;
        headOnly_ = false;
        respond(std::move(*refusal));
        return;
    }
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    std::visit(
        [this](auto& stream) {
            boost::asio::async_write(
                stream, boost::asio::buffer(kContinue.data(), kContinue.size()),
                [self = shared_from_this()](beast::error_code error, std::size_t) {
                    if (error) {
                        self->close();
                        return;
                    }
                    self->readBody();
                });
        },
        stream_);
}

void HttpConnection::readBody() {
    std::visit(
        [this](auto& stream) {
            beast::http::async_read(
                stream, buffer_, *parser_,
                [self = shared_from_this()](beast::error_code error, std::size_t) {
                    self->requestRead(error);
                });
        },
        stream_);
}

HttpRequest HttpConnection::stamped(HttpRequest request) const {
    request.peer = ends_.peer;
    request.localAddress = ends_.localAddress;
    request.localPort = ends_.localPort;
    request.secure = secure_;
    return request;
}

void HttpConnection::requestRead(beast::error_code error) {
    if (error == beast::http::error::header_limit || error == beast::http::error::buffer_overflow) {
        refuseRequest(431, "Request head too large or with too many fields");
        return;
    }
    if (error == beast::http::error::body_limit) {
        refuseRequest(413, "Request body too large");
        return;
    }
    const auto& parseErrors =
        beast::http::make_error_code(beast::http::error::bad_target).category();
    if (error && error.category() == parseErrors && error != beast::http::error::end_of_stream &&
        error != beast::http::error::partial_message) {
        refuseRequest(400, "Malformed request");
        return;
    }
    if (error) {
        // The deadline passed, or the peer went.
        close();
        return;
    }
    keepAlive_ = parser_->keep_alive();
    HttpRequest request = stamped(std::move(parser_->request()));
    parser_.reset();
    http10_ = request.version < 11;
    headOnly_ = request.method == "HEAD";
    if (headOnly_) {
        request.method = "GET";
    }
    handle(std::move(request));
}

void HttpConnection::refuseRequest(int status, const char* reason) {
    parser_.reset();
    keepAlive_ = false;
    headOnly_ = false;
    http10_ = false;
    respond(HttpResponse::text(status, reason));
}

void HttpConnection::handle(HttpRequest request) {
    // Nothing is read while the handler runs: a pipelining peer waits in the socket's buffer.
    tcp().expires_never();
    boost::asio::post(
        *context_.handlers, [self = shared_from_this(), request = std::move(request)]() mutable {
            HttpResponse response;
            try {
                response = self->context_.handler(request);
            } catch (const std::exception&) {
                response = HttpResponse::text(500, "Internal server error");
            }
            auto executor = self->tcp().get_executor();
            boost::asio::post(executor,
                              [self = std::move(self), response = std::move(response)]() mutable {
                                  self->respondAfterHoldBack(std::move(response));
                              });
        });
}

void HttpConnection::respondAfterHoldBack(HttpResponse response) {
    if (response.holdBack <= std::chrono::milliseconds::zero()) {
        respond(std::move(response));
        return;
    }
    // The pause timer is free: no body is being sent while a response is still to come. A
    // connection closed meanwhile fails the write, which ends it the usual way.
    growthPause_.expires_after(response.holdBack);
    growthPause_.async_wait([self = shared_from_this(), response = std::move(response)](
                                beast::error_code) mutable { self->respond(std::move(response)); });
}

void HttpConnection::respond(HttpResponse response) {
    if (response.awaited) {
        awaitResponse(std::move(response.awaited), std::chrono::milliseconds(1));
        return;
    }
    if (headOnly_) {
        respondHeadOnly(std::move(response));
        return;
    }
    if (response.growingFile) {
        respondGrowing(std::move(response));
        return;
    }
    if (response.file) {
        auto outgoing = std::make_shared<Outgoing<beast::http::file_body>>(std::move(response));
        beast::error_code error;
        outgoing->message.body().open(outgoing->response.file->c_str(), beast::file_mode::scan,
                                      error);
        if (!error) {
            fillHead(*outgoing, keepAlive_);
            send(std::move(outgoing));
            return;
        }
        // The file is gone: the afterSent of the service's response still runs.
        response = HttpResponse::text(500, "The file could not be read");
    }
    auto outgoing = std::make_shared<Outgoing<beast::http::string_body>>(std::move(response));
    outgoing->message.body() = std::move(outgoing->response.body);
    fillHead(*outgoing, keepAlive_);
    send(std::move(outgoing));
}

void HttpConnection::awaitResponse(std::shared_ptr<AwaitedResponse> awaited,
                                   std::chrono::milliseconds pause) {
    growthPause_.expires_after(pause);
    growthPause_.async_wait([self = shared_from_this(), awaited = std::move(awaited),
                             pause](beast::error_code error) mutable {
        if (error || self->peerGone()) {
            // Closed, or nobody left to answer: what the wait holds goes with it.
            self->close();
            return;
        }
        std::optional<HttpResponse> ready;
        try {
            ready = awaited->ready();
        } catch (const std::exception&) {
            ready = HttpResponse::text(500, "Internal server error");
        }
        if (ready) {
            awaited.reset();
            self->respondAfterHoldBack(std::move(*ready));
            return;
        }
        self->awaitResponse(std::move(awaited), std::min(pause * 2, kLongestAwaitPause));
    });
}

bool HttpConnection::peerGone() {
    // A peek leaves pipelined requests where they are; over TLS a closing peer's last record
    // shows as data, and its close is seen at the next write instead.
    char byte = 0;
    const ssize_t got = ::recv(tcp().socket().native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

void HttpConnection::respondHeadOnly(HttpResponse response) {
    // The length the body would have; none for a file still growing, which would go chunked.
    std::optional<std::uint64_t> length;
    std::error_code error;
    if (response.growingFile) {
        length = response.growingLength;
        if (!length && response.growingFile->state() == GrowingFile::State::Complete) {
            const auto size = std::filesystem::file_size(response.growingFile->path(), error);
            if (!error && size >= response.growingOffset) {
                length = size - response.growingOffset;
            }
        }
    } else if (response.file) {
        const auto size = std::filesystem::file_size(*response.file, error);
        if (!error) {
            length = size;
        }
    } else {
        length = response.body.size();
    }
    if (response.afterSent) {
        // No body went: for the service it was not sent whole.
        response.afterSent = [afterSent = std::move(response.afterSent)](bool) {
            afterSent(false);
        };
    }
    auto outgoing = std::make_shared<Outgoing<beast::http::empty_body>>(std::move(response));
    fillHead(*outgoing, keepAlive_);
    if (length) {
        outgoing->message.content_length(*length);
    } else {
        outgoing->message.erase(beast::http::field::content_length);
    }
    send(std::move(outgoing));
}

void HttpConnection::respondGrowing(HttpResponse response) {
    auto outgoing = std::make_shared<Outgoing<beast::http::buffer_body>>(std::move(response));
    const GrowingFile& file = *outgoing->response.growingFile;
    const std::uint64_t offset = outgoing->response.growingOffset;
    std::optional<std::uint64_t> length = outgoing->response.growingLength;
    if (!length && file.state() == GrowingFile::State::Complete) {
        std::error_code error;
        const auto size = std::filesystem::file_size(file.path(), error);
        if (!error && size >= offset) {
            length = size - offset;
        }
    }
    outgoing->reader.emplace(file, offset, length);
    outgoing->chunk.resize(kGrowingChunk);
    fillHead(*outgoing, keepAlive_);
    if (length) {
        // Whole already (a page asked for again, a part of one): its length goes ahead of it.
        outgoing->message.chunked(false);
        outgoing->message.content_length(*length);
    } else if (http10_) {
        // The connection's end ends the body.
        keepAlive_ = false;
        outgoing->message.chunked(false);
        outgoing->message.keep_alive(false);
    }
    outgoing->message.body().data = nullptr;
    outgoing->message.body().more = true;
    outgoing->serializer.emplace(outgoing->message);
    tcp().expires_after(context_.limits.sendStall);
    auto& serializer = *outgoing->serializer;
    std::visit(
        [&](auto& stream) {
            beast::http::async_write_header(
                stream, serializer,
                [self = shared_from_this(), outgoing = std::move(outgoing)](beast::error_code error,
                                                                            std::size_t) mutable {
                    if (error) {
                        self->responseSent(false);
                        return;
                    }
                    self->sendGrowing(std::move(outgoing));
                });
        },
        stream_);
}

void HttpConnection::sendGrowing(std::shared_ptr<Outgoing<beast::http::buffer_body>> outgoing) {
    auto& body = outgoing->message.body();
    const GrowingFileReader::Read read =
        outgoing->reader->read(outgoing->chunk.data(), outgoing->chunk.size());
    switch (read.status) {
        case GrowingFileReader::Status::Wait:
            growthPause_.expires_after(outgoing->growthPause);
            outgoing->growthPause = std::min(2 * outgoing->growthPause, kLongestGrowthPause);
            growthPause_.async_wait([self = shared_from_this(), outgoing = std::move(outgoing)](
                                        beast::error_code error) mutable {
                if (error) {
                    self->close();
                    return;
                }
                self->sendGrowing(std::move(outgoing));
            });
            return;
        case GrowingFileReader::Status::Failed:
            // The body is cut short: a chunked one without its last chunk, a counted one before
            // its length, so the peer can tell it is not whole.
            responseSent(false);
            return;
        case GrowingFileReader::Status::Data:
            outgoing->growthPause = kFirstGrowthPause;
            body.data = outgoing->chunk.data();
            body.size = read.bytes;
            // The body's last bytes end it in the same write: the peer that has them may ask
            // again at once, and must find the body counted as sent whole.
            body.more = !read.last;
            break;
        case GrowingFileReader::Status::End:
            body.data = nullptr;
            body.size = 0;
            body.more = false;
            break;
    }
    tcp().expires_after(context_.limits.sendStall);
    auto& serializer = *outgoing->serializer;
    std::visit(
        [&](auto& stream) {
            beast::http::async_write(stream, serializer,
                                     [self = shared_from_this(), outgoing = std::move(outgoing)](
                                         beast::error_code error, std::size_t) mutable {
                                         // The body ran out of the bytes there are so far.
                                         if (error == beast::http::error::need_buffer) {
                                             error = {};
                                         }
                                         self->written(error, std::move(outgoing),
                                                       &HttpConnection::sendGrowing);
                                     });
        },
        stream_);
}

template <class Body>
void HttpConnection::send(std::shared_ptr<Outgoing<Body>> outgoing) {
    if (!outgoing->serializer) {
        outgoing->serializer.emplace(outgoing->message);
    }
    // The limit is on a send that makes no progress, not on the whole response: a large page to
    // a slow but live client is fine.
    tcp().expires_after(context_.limits.sendStall);
    auto& serializer = *outgoing->serializer;
    std::visit(
        [&](auto& stream) {
            beast::http::async_write_some(
                stream, serializer,
                [self = shared_from_this(), outgoing = std::move(outgoing)](beast::error_code error,
                                                                            std::size_t) mutable {
                    self->written(error, std::move(outgoing), &HttpConnection::send<Body>);
                });
        },
        stream_);
}

template <class Body>
void HttpConnection::written(beast::error_code error, std::shared_ptr<Outgoing<Body>> outgoing,
                             void (HttpConnection::*sendMore)(std::shared_ptr<Outgoing<Body>>)) {
    if (error) {
        responseSent(false);
    } else if (outgoing->serializer->is_done()) {
        // Letting it go tells the service it went whole, before the connection goes on.
        outgoing->whole = true;
        outgoing.reset();
        responseSent(true);
    } else {
        (this->*sendMore)(std::move(outgoing));
    }
}

void HttpConnection::responseSent(bool ok) {
    if (!ok) {
        close();
        return;
    }
    if (!keepAlive_) {
        lingerAndClose();
        return;
    }
    if (buffer_.size() == 0) {
        buffer_.shrink_to_fit();
    }
    awaitRequest();
}

void HttpConnection::lingerAndClose() {
    // Closing with unread bytes (a refused head, pipelined requests after "Connection: close")
    // resets the connection, and the peer may lose the response before reading it: so the send
    // side is closed first and what the peer still sends is read and dropped, briefly.
    beast::error_code ignored;
    tcp().socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
    buffer_.clear();
    buffer_.shrink_to_fit();
    tcp().expires_after(kLinger);
    drain(kLingerBytes);
}

void HttpConnection::drain(std::size_t budget) {
    // Raw bytes, TLS records or not: they are dropped unread.
    tcp().async_read_some(
        buffer_.prepare(kIdleReadSize),
        [self = shared_from_this(), budget](beast::error_code error, std::size_t got) {
            self->buffer_.clear();
            if (error || got >= budget) {
                self->close();
                return;
            }
            self->drain(budget - got);
        });
}

}  // namespace norvane::server::http
