/*
 * Sends hand-built HTTP/1.x requests over fresh loopback connections, plain or TLS, and takes the
 * raw answers apart. rawHttp runs the whole path: RawConnection opens the socket, requestText
 * makes the bytes, readToEnd collects the answer and parseReply splits it. The end of an answer is
 * the server's close, not a Content-Length, which is why each request head asks for "Connection:
 * close". RawConnection owns the socket and the TLS state on top of it, and its reads all go
 * through receive, which enforces the deadline.
 */
#include "tests/server/e2e/raw_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <utility>

namespace norvane::testing {

namespace {

using Clock = std::chrono::steady_clock;

// The sizes are compared first because std::equal reads as many characters from b as a has.
// tolower is undefined for negative values, hence the casts to unsigned char.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Joins the data of the chunks. With "4\r\nWiki\r\n0\r\n\r\n" the size line ends at 1, the data is
// taken from 3, and the next size line is looked for at 1 + 2 + 4 + 2 = 9, where the 0 ends the
// loop.
std::string dechunked(const std::string& body) {
    std::string out;
    std::size_t at = 0;
    while (at < body.size()) {
        const std::size_t lineEnd = body.find("\r\n", at);
        if (lineEnd == std::string::npos) {
            break;
        }
        // strtoul stops at the first character that is not hexadecimal, so an extension after the
        // size is ignored; a line without a number gives 0 and ends the body.
        const std::size_t size = std::strtoul(body.substr(at, lineEnd - at).c_str(), nullptr, 16);
        if (size == 0) {
            break;
        }
        // substr stops at the end of the body, so a last chunk that was cut short still gives the
        // bytes that came.
        out += body.substr(lineEnd + 2, size);
        at = lineEnd + 2 + size + 2;
    }
    return out;
}

}  // namespace

std::string RawReply::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (sameName(key, name)) {
            return value;
        }
    }
    return {};
}

int connectFrom(const std::string& source, std::uint16_t port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        return -1;
    }
    // The port stays 0, so the kernel picks a free one. The bind has to come before the connect,
    // which would otherwise choose the source address itself.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    if (::bind(socket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(socket, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

std::string requestHead(std::uint16_t port, const RawRequest& request) {
    std::string text = request.method + " " + request.target + " " + request.version + "\r\n";
    const bool hasHost =
        std::any_of(request.headers.begin(), request.headers.end(),
                    [](const auto& header) { return sameName(header.first, "Host"); });
    if (!hasHost) {
        text += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    }
    for (const auto& [name, value] : request.headers) {
        text += name + ": " + value + "\r\n";
    }
    // A POST with an empty body still states a length of 0, while a GET without a body gets no
    // length line.
    if (!request.body.empty() || request.method == "POST") {
        text += "Content-Length: " + std::to_string(request.body.size()) + "\r\n";
    }
    return text + "Connection: close\r\n\r\n";
}

std::string requestText(std::uint16_t port, const RawRequest& request) {
    return requestHead(port, request) + request.body;
}

// Either pointer may be null when the setup stopped halfway. SSL_free leaves the descriptor given
// to SSL_set_fd open, so closing the socket stays with RawConnection.
struct RawConnection::Tls {
    SSL_CTX* context = nullptr;
    SSL* ssl = nullptr;
    ~Tls() {
        if (ssl != nullptr) {
            SSL_free(ssl);
        }
        if (context != nullptr) {
            SSL_CTX_free(context);
        }
    }
};

RawConnection::RawConnection(std::uint16_t port, const std::string& source, bool tls)
    : socket_(connectFrom(source, port)) {
    if (socket_ < 0 || !tls) {
        return;
    }
    tls_ = std::make_unique<Tls>();
    tls_->context = SSL_CTX_new(TLS_client_method());
    if (tls_->context != nullptr) {
        // A server may close without TLS's own close: the end of its answer all the same.
        SSL_CTX_set_options(tls_->context, SSL_OP_IGNORE_UNEXPECTED_EOF);
    }
    tls_->ssl = tls_->context != nullptr ? SSL_new(tls_->context) : nullptr;
    if (tls_->ssl == nullptr || SSL_set_fd(tls_->ssl, socket_) != 1 ||
        SSL_connect(tls_->ssl) != 1) {
        // The TLS state goes before the descriptor it uses. The exchange leaves -1 behind, so
        // connected() turns false and the destructor does not close the same number again.
        tls_.reset();
        ::close(std::exchange(socket_, -1));
    }
}

RawConnection::~RawConnection() {
    tls_.reset();
    if (socket_ >= 0) {
        ::close(socket_);
    }
}

// Repeats after partial writes. False means that the connection failed, possibly after some of the
// bytes had gone out. On a plain socket MSG_NOSIGNAL turns a write to a closed peer into an error
// instead of a SIGPIPE that would end the process.
bool RawConnection::send(std::string_view bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const long n =
            tls_ ? SSL_write(tls_->ssl, bytes.data() + sent, static_cast<int>(bytes.size() - sent))
                 : ::send(socket_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

long RawConnection::receive(char* into, std::size_t room, Clock::time_point until) {
    // Bytes that OpenSSL has already decrypted no longer show on the socket, so polling first
    // could wait out the whole limit with data at hand.
    if (tls_ && SSL_pending(tls_->ssl) > 0) {
        return SSL_read(tls_->ssl, into, static_cast<int>(room));
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    pollfd wait{socket_, POLLIN, 0};
    if (left <= 0 || ::poll(&wait, 1, static_cast<int>(left)) <= 0) {
        return -1;
    }
    if (!tls_) {
        return ::recv(socket_, into, room, 0);
    }
    const int n = SSL_read(tls_->ssl, into, static_cast<int>(room));
    if (n > 0) {
        return n;
    }
    const int error = SSL_get_error(tls_->ssl, n);
    if (error == SSL_ERROR_WANT_READ) {
        // A record's first bytes only: the rest is on its way.
        return receive(into, room, until);
    }
    // With TLS a failure of the connection itself also counts as the server's close; on a plain
    // socket recv's -1 passes through as a failure.
    return error == SSL_ERROR_ZERO_RETURN || error == SSL_ERROR_SYSCALL ? 0 : -1;
}

std::string RawConnection::readUntil(std::string_view part, std::chrono::milliseconds limit,
                                     bool* closed) {
    // Fixed once, so the limit covers all the reads together and not each one.
    const auto until = Clock::now() + limit;
    std::string got;
    bool ended = false;
    char buffer[65536];
    // The whole text is searched after each read, so a part split over two reads is found. An
    // empty part would be found at once, hence its own check, which makes the loop run until the
    // close.
    while (part.empty() || got.find(part) == std::string::npos) {
        const long n = receive(buffer, sizeof buffer, until);
        if (n <= 0) {
            ended = n == 0;
            break;
        }
        got.append(buffer, static_cast<std::size_t>(n));
    }
    if (closed != nullptr) {
        *closed = ended;
    }
    return got;
}

std::string RawConnection::readToEnd(std::chrono::milliseconds limit, bool* closed) {
    return readUntil({}, limit, closed);
}

RawReply parseReply(const std::string& bytes) {
    RawReply reply;
    const std::size_t headEnd = bytes.find("\r\n\r\n");
    // The status code starts at index 9, after "HTTP/1.1 ", and "HTTP/1.1 200" is 12 long.
    // Anything shorter, or without the blank line after the head, keeps status 0.
    if (!bytes.starts_with("HTTP/1.") || bytes.size() < 12 || headEnd == std::string::npos) {
        return reply;
    }
    reply.status = std::atoi(bytes.c_str() + 9);
    // The blank line was found above, so this search cannot fail. Without headers the first line
    // end is headEnd itself, and the loop does not run.
    std::size_t at = bytes.find("\r\n") + 2;
    while (at < headEnd) {
        const std::size_t end = bytes.find("\r\n", at);
        const std::string line = bytes.substr(at, end - at);
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::size_t value = colon + 1;
            while (value < line.size() && line[value] == ' ') {
                ++value;
            }
            reply.headers.emplace_back(line.substr(0, colon), line.substr(value));
        }
        at = end + 2;
    }
    reply.body = bytes.substr(headEnd + 4);
    if (sameName(reply.header("Transfer-Encoding"), "chunked")) {
        reply.body = dechunked(reply.body);
    }
    return reply;
}

RawReply rawHttp(std::uint16_t port, const RawRequest& request) {
    const auto start = Clock::now();
    RawConnection connection(port, request.from, request.tls);
    if (!connection.connected()) {
        return {};
    }
    // A failed send does not end the exchange: a server may answer and close before it has taken
    // the whole request, so the reading decides.
    connection.send(requestText(port, request));
    bool closed = false;
    const std::string bytes = connection.readToEnd(request.limit, &closed);
    // An answer cut off by the limit is dropped, even if its head came, and gives status 0; the
    // time taken is still filled in.
    RawReply reply = closed ? parseReply(bytes) : RawReply{};
    reply.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    return reply;
}

}  // namespace norvane::testing
