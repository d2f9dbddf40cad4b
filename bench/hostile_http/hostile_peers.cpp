#include "bench/hostile_http/hostile_peers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

namespace norvane::bench {

namespace {

using Clock = std::chrono::steady_clock;

// No blank line ends this text, so the request stays unfinished however often pass() starts it
// over.
const std::string kSlowHead =
    "GET /eSCL/ScannerStatus HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: a-very-slow-client\r\n"
    "X-Padding: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n"
    "X-Padding: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n";

// One deadline covers all the partial sends, so a server that reads slowly cannot stretch it. Less
// than a whole millisecond left counts as expired.
bool sendAll(int socket, const std::string& data, Clock::time_point until) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        pollfd poll_fd{socket, POLLOUT, 0};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0 || ::poll(&poll_fd, 1, static_cast<int>(left)) <= 0) {
            return false;
        }
        // A writable socket may have room for only part of the data; MSG_DONTWAIT keeps send from
        // blocking past the deadline. On EAGAIN nothing is added to sent and the loop polls again.
        const ssize_t n =
            ::send(socket, data.data() + sent, data.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN) {
            return false;
        }
        sent += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    return true;
}

}  // namespace

// Returns a connected, blocking socket that the caller must close, or -1 on failure.
int connectFrom(const char* source, std::uint16_t port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        return -1;
    }
    // The port stays 0, so bind fixes the source address and the kernel picks a free port.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, source, &local.sin_addr);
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

Answer getFrom(const char* source, std::uint16_t port, const std::string& path,
               std::chrono::milliseconds limit) {
    const auto start = Clock::now();
    const auto until = start + limit;
    Answer answer;
    const int socket = connectFrom(source, port);
    if (socket < 0) {
        answer.took = limit;
        return answer;
    }
    const std::string request =
        "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    std::string reply;
    if (sendAll(socket, request, until)) {
        char buffer[4096];
        while (reply.find("\r\n") == std::string::npos) {
            pollfd poll_fd{socket, POLLIN, 0};
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left <= 0 || ::poll(&poll_fd, 1, static_cast<int>(left)) <= 0) {
                break;
            }
            const ssize_t n = ::recv(socket, buffer, sizeof buffer, 0);
            if (n <= 0) {
                break;
            }
            reply.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(socket);
    answer.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    // "HTTP/1.1 200" is 12 characters with its code at index 9, so anything shorter holds no full
    // status. Without one, took becomes the whole limit, so a quickly refused connection cannot
    // pass for a fast answer.
    if (reply.starts_with("HTTP/1.") && reply.size() >= 12) {
        answer.status = std::atoi(reply.c_str() + 9);
    } else {
        answer.took = limit;
    }
    return answer;
}

long floodHeaders(const char* source, std::uint16_t port, int connections, long headers,
                  std::chrono::milliseconds limit) {
    std::atomic<long> sent{0};
    const auto until = Clock::now() + limit;
    std::vector<std::thread> flooders;
    for (int i = 0; i < connections; ++i) {
        flooders.emplace_back([&] {
            const int socket = connectFrom(source, port);
            if (socket < 0) {
                return;
            }
            std::string batch = "GET /eSCL/ScannerStatus HTTP/1.1\r\nHost: 127.0.0.1\r\n";
            constexpr int kPerBatch = 1000;
            for (long fields = 0; fields < headers; fields += kPerBatch) {
                for (int j = 0; j < kPerBatch; ++j) {
                    batch += "X-a: b\r\n";
                }
                if (!sendAll(socket, batch, until)) {
                    break;
                }
                sent += kPerBatch;
                batch.clear();
            }
            ::close(socket);
        });
    }
    for (auto& flooder : flooders) {
        flooder.join();
    }
    return sent;
}

SlowPeers::SlowPeers(const char* source, std::uint16_t port, int count, bool silent, bool spread)
    : source_(source),
      port_(port),
      silent_(silent),
      spread_(spread),
      sockets_(count, -1),
      sent_(count, 0) {
    // started_ is set only after this pass, because pass() opens no spread peers once it is true.
    pass();
    started_ = true;
}

std::string SlowPeers::sourceOf(std::size_t index) const {
    return spread_ ? "127.0.1." + std::to_string(index / 16 + 1) : source_;
}

SlowPeers::~SlowPeers() {
    for (const int socket : sockets_) {
        if (socket >= 0) {
            ::close(socket);
        }
    }
}

void SlowPeers::pass() {
    for (std::size_t i = 0; i < sockets_.size(); ++i) {
        int& socket = sockets_[i];
        if (socket >= 0) {
            // A peer the server closed reads as end of stream (or a reset).
            char probe;
            // MSG_PEEK leaves reply bytes queued, and an idle live connection reports EAGAIN
            // instead of blocking.
            const ssize_t n = ::recv(socket, &probe, 1, MSG_DONTWAIT | MSG_PEEK);
            if (n == 0 || (n < 0 && errno != EAGAIN)) {
                ::close(socket);
                socket = -1;
            }
        }
        if (socket < 0 && spread_ && started_) {
            continue;
        }
        if (socket < 0) {
            socket = connectFrom(sourceOf(i).c_str(), port_);
            // A new connection must begin its head again from the first byte.
            sent_[i] = 0;
            if (socket < 0) {
                continue;
            }
            ::fcntl(socket, F_SETFL, ::fcntl(socket, F_GETFL) | O_NONBLOCK);
        }
        if (!silent_) {
            // The count moves on only when the byte was accepted, so a refused byte is tried again
            // in the next pass.
            const char byte = kSlowHead[sent_[i] % kSlowHead.size()];
            if (::send(socket, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) {
                ++sent_[i];
            }
        }
    }
}

int SlowPeers::open() const {
    int count = 0;
    for (const int socket : sockets_) {
        count += socket >= 0 ? 1 : 0;
    }
    return count;
}

long residentKilobytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // The figure follows the 6 characters of the label, and atol skips the blanks before it. A
        // process that is gone has no status file and gives 0.
        if (line.starts_with("VmRSS:")) {
            return std::atol(line.c_str() + 6);
        }
    }
    return 0;
}

}  // namespace norvane::bench
