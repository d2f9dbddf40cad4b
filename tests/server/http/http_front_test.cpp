/*
 * Drives an HttpFront over real loopback sockets and checks what goes over the wire, when
 * connections end and which requests reach the handler. A test calls start() with its limits,
 * which builds the front around a handler that picks its response by request path, then listen(),
 * which opens a port for the peers to connect to. Peer lists, head checks and TLS are set up
 * between those two calls. Raw peers write exact request bytes and gather the reply until the
 * close, a mark in the text or a time limit. The handler runs on the front's threads, so its
 * counters are atomic and its lists sit under sentMutex_, while file_ and growing_ are set before
 * the request that needs them is sent.
 */
#include "server/http/http_front.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/http/tls_certificate.h"
#include "tests/eventually.h"

namespace norvane::server::http {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::eventually;

// A raw loopback peer from a source address of its own, so tests can be several peers.
class Peer {
  public:
    // A failure to bind or connect leaves socket_ at -1 instead of throwing, so it shows in the
    // first send. Success means only that the kernel completed the connection: the front may still
    // close it at accept, so a test has to look for an answer to know that it was served.
    Peer(const char* source, std::uint16_t port) {
        socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays zero, so bind fixes only the source address and the kernel picks the
        // port. Several peers can then share one address.
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, source, &local.sin_addr);
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(port);
        inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
        // A failed bind skips the connect. The exchange leaves -1 behind, so the destructor does
        // not close the same descriptor twice.
        if (::bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            ::connect(socket_, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
            ::close(std::exchange(socket_, -1));
        }
    }
    ~Peer() {
        if (socket_ >= 0) {
            ::close(socket_);
        }
    }
    bool connected() const { return socket_ >= 0; }
    // True only if one call took all the bytes, and even then they may not have reached the
    // server. MSG_NOSIGNAL makes a write to a closed connection return an error; without it
    // SIGPIPE would end the test process.
    bool send(const std::string& data) {
        return ::send(socket_, data.data(), data.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(data.size());
    }
    // Ends only the sending side: the server reads end of input after the bytes already sent, and
    // its answers can still be received.
    void halfClose() { ::shutdown(socket_, SHUT_WR); }
    // Everything the server sends until it closes, or until `limit`; `closed` tells which.
    std::string readUntilClosed(std::chrono::milliseconds limit, bool* closed = nullptr) {
        std::string got;
        // One limit covers the whole call, however many pieces the reply comes in.
        const auto until = Clock::now() + limit;
        bool ended = false;
        while (Clock::now() < until) {
            pollfd wait{socket_, POLLIN, 0};
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            // Time left of under a millisecond is cut to 0, and it can be negative if the limit
            // passes after the loop's check. A negative timeout would make poll wait without end,
            // so it is raised to at least 1 ms.
            if (::poll(&wait, 1, static_cast<int>(std::max<long>(1, left.count()))) <= 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t n = ::recv(socket_, buffer, sizeof buffer, 0);
            // An orderly close (0) and an error such as a reset (negative) both count as the
            // connection having ended.
            if (n <= 0) {
                ended = true;
                break;
            }
            got.append(buffer, static_cast<std::size_t>(n));
        }
        if (closed) {
            *closed = ended;
        }
        return got;
    }
    // What the server sends until `done` says it is enough, or until `limit`.
    std::string readUntil(const std::function<bool(const std::string&)>& done,
                          std::chrono::milliseconds limit) {
        std::string got;
        const auto until = Clock::now() + limit;
        // The predicate sees all the text gathered in this call, so a mark split over two reads is
        // still found. It does not see what earlier calls returned, and the result may run on past
        // the mark. The result does not tell whether the mark, the limit or a close ended the
        // wait, so callers check the text.
        while (!done(got) && Clock::now() < until) {
            pollfd wait{socket_, POLLIN, 0};
            // Waiting in slices of 10 ms brings the loop back to its time limit even when nothing
            // arrives.
            if (::poll(&wait, 1, 10) <= 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t n = ::recv(socket_, buffer, sizeof buffer, 0);
            if (n <= 0) {
                break;
            }
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }
    std::string readUntil(const std::string& part, std::chrono::milliseconds limit) {
        // Capturing part by reference holds because the predicate is used only until this call
        // returns.
        return readUntil(
            [&](const std::string& got) { return got.find(part) != std::string::npos; }, limit);
    }

  private:
    int socket_ = -1;
};

// The search resumes one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
std::size_t count(const std::string& text, const std::string& part) {
    std::size_t found = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++found;
    }
    return found;
}

// The hold-back test has to get another peer answered within this pause, so a shorter one leaves
// less room on a slow machine.
constexpr std::chrono::milliseconds kHoldBack{1000};

// A front whose handler answers with the request's path and counts what reached it.
class HttpFrontTest : public ::testing::Test {
  protected:
    // Only builds the front; no port is open until listen(). A path without a branch of its own
    // gets an echo of the path and the body's size, which lets a test tell which request a reply
    // belongs to.
    void start(HttpLimits limits = {}) {
        front_ = std::make_unique<HttpFront>(limits, [this](const HttpRequest& request) {
            // Counted before the response is chosen, so a test can wait for this to learn that a
            // request was taken while its response is still held back or awaited.
            ++handled_;
            if (request.path == "/secure") {
                return HttpResponse::text(200, request.secure ? "over TLS" : "plain");
            }
            if (request.path == "/file") {
                HttpResponse response;
                response.file = file_;
                // The flag is ignored on purpose: a transfer that broke off counts the same as a
                // complete one.
                response.afterSent = [this](bool) { ++filesDone_; };
                return response;
            }
            if (request.path == "/held") {
                HttpResponse response = HttpResponse::text(200, "held");
                // The handler returns at once with a finished response; the pause is left to the
                // front.
                response.holdBack = kHoldBack;
                return response;
            }
            // Shows the Host and target as the handler sees them, after the front has dealt with
            // an absolute target.
            if (request.path == "/host") {
                return HttpResponse::text(
                    200, "host=" + request.header("Host") + " target=" + request.target);
            }
            if (request.path == "/where") {
                return HttpResponse::text(200, request.peer + " to " + request.localAddress + ":" +
                                                   std::to_string(request.localPort));
            }
            if (request.path == "/awaited") {
                // The list gets a weak reference, and once the handler returns, the callback holds
                // the only strong one. The weak reference expiring therefore shows that the front
                // has let go of the callback.
                auto held = std::make_shared<int>(0);
                {
                    std::lock_guard lock(sentMutex_);
                    awaitedHolds_.push_back(held);
                }
                // An empty result means not yet, so the callback must bear being called repeatedly
                // until awaitedReady_ is set.
                return HttpResponse::later([this, held]() -> std::optional<HttpResponse> {
                    if (!awaitedReady_) {
                        return std::nullopt;
                    }
                    return HttpResponse::text(200, "came");
                });
            }
            if (request.path == "/growing") {
                HttpResponse response;
                response.growingFile = growing_;
                // Records each outcome in the order in which the transfers ended, under the lock
                // because the test thread reads the list.
                response.afterSent = [this](bool whole) {
                    std::lock_guard lock(sentMutex_);
                    sentWhole_.push_back(whole);
                };
                return response;
            }
            return HttpResponse::text(
                200, "path=" + request.path + " body=" + std::to_string(request.body.size()));
        });
    }
    // Port 0 lets the system choose a free one, so test runs side by side do not collide.
    void listen() { port_ = front_->listen(0); }
    bool awaitNoConnection(std::chrono::milliseconds limit) {
        return eventually([this] { return front_->openConnections() == 0; }, limit);
    }

    std::unique_ptr<HttpFront> front_;
    std::uint16_t port_ = 0;
    // Requests refused before the handler leave this unchanged, which is how tests show that a
    // refusal came early.
    std::atomic<int> handled_{0};
    std::atomic<int> filesDone_{0};
    std::filesystem::path file_;
    // A test may put a new file here between requests; a response already made keeps its own
    // reference to the old one.
    std::shared_ptr<GrowingFile> growing_;
    // Guards sentWhole_ and awaitedHolds_.
    std::mutex sentMutex_;
    std::vector<bool> sentWhole_;
    std::atomic<bool> awaitedReady_{false};
    // What each awaited response holds while it waits.
    std::vector<std::weak_ptr<int>> awaitedHolds_;
};

// Creates the file if it is absent. The temporary stream is closed at the end of the statement, so
// the bytes can be read from the file once this returns.
void append(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

TEST_F(HttpFrontTest, PipelinedRequestsAreAllAnsweredInOrderAndAHalfClosedPeerGetsItsAnswers) {
    start();
    listen();
    Peer peer("127.0.0.1", port_);
    ASSERT_TRUE(
        peer.send("GET /one HTTP/1.1\r\nHost: a\r\n\r\n"
                  "POST /two HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\n\r\nhello"
                  "GET /three HTTP/1.1\r\nHost: a\r\n\r\n"));
    // With its sending side closed, the peer can ask nothing more, so the front is expected to
    // close after the third answer and not wait for another request.
    peer.halfClose();
    bool closed = false;
    const std::string replies = peer.readUntilClosed(5s, &closed);
    EXPECT_TRUE(closed);
    EXPECT_EQ(count(replies, "HTTP/1.1 200"), 3U) << replies;
    const auto one = replies.find("path=/one body=0");
    const auto two = replies.find("path=/two body=5");
    const auto three = replies.find("path=/three body=0");
    // A reply that is not found has the position npos, the largest value. Without this check a
    // missing third reply would satisfy the comparison of two with three; a missing first or
    // second one fails the comparisons by itself.
    ASSERT_NE(three, std::string::npos) << replies;
    EXPECT_LT(one, two);
    EXPECT_LT(two, three);
}

TEST_F(HttpFrontTest, OversizedHeadsAndBodiesAreRefusedWithoutReachingTheHandler) {
    HttpLimits limits;
    limits.maxHeadBytes = 2048;
    limits.maxHeaderFields = 8;
    limits.maxBodyBytes = 100;
    start(limits);
    listen();
    std::string manyFields = "GET / HTTP/1.1\r\n";
    // Nine fields, one more than the limit of 8.
    for (int i = 0; i < 9; ++i) {
        manyFields += "X: y\r\n";
    }
    // The bodies are one byte over the limit of 100. The announced one sends no body at all, so it
    // has to be refused on its Content-Length of 101. The chunked one gives no total ahead; its
    // chunk size 65 is hexadecimal, 6 * 16 + 5 = 101.
    const struct {
        const char* name;
        std::string request;
        const char* status;
    } cases[] = {
        {"too many fields", manyFields + "\r\n", "HTTP/1.1 431"},
        {"head too large", "GET /" + std::string(3000, 'a') + " HTTP/1.1\r\n\r\n", "HTTP/1.1 431"},
        {"body announced too large", "POST / HTTP/1.1\r\nContent-Length: 101\r\n\r\n",
         "HTTP/1.1 413"},
        {"chunked body too large",
         "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n65\r\n" + std::string(101, 'a') +
             "\r\n0\r\n\r\n",
         "HTTP/1.1 413"},
        {"not HTTP", "\x01\x02\x03 garbage\r\n\r\n", "HTTP/1.1 400"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a new connection, because the front closes one after refusing its
        // request.
        Peer peer("127.0.0.1", port_);
        ASSERT_TRUE(peer.send(c.request));
        bool closed = false;
        const std::string reply = peer.readUntilClosed(5s, &closed);
        EXPECT_TRUE(reply.starts_with(c.status)) << reply;
        EXPECT_TRUE(closed);
    }
    EXPECT_EQ(handled_, 0);
}

TEST_F(HttpFrontTest, TheWholeRequestHasOneDeadlineHoweverSlowlyItsBytesCome) {
    HttpLimits limits;
    limits.requestDeadline = 400ms;
    limits.keepAliveIdle = 300ms;
    start(limits);
    listen();
    // One byte every 50 ms: a limit restarted by each byte would never end this peer.
    Peer trickler("127.0.0.1", port_);
    // Sends nothing at all, so a connection without a first byte must run into a limit too.
    Peer silent("127.0.0.1", port_);
    const auto begin = Clock::now();
    bool closed = false;
    // The blank line that ends a head never comes, so the request stays unfinished. Some fifty
    // bytes at 50 ms each would take about 2.5 s, far beyond the 400 ms deadline.
    for (const char byte : std::string("GET / HTTP/1.1\r\nX-Slow: aaaaaaaaaaaaaaaaaaaaaaaaaa")) {
        // A send can still succeed just after the front has closed; a later one fails once the
        // reset has come back.
        if (!trickler.send(std::string(1, byte))) {
            closed = true;
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    // Overwrites closed with what the socket shows, so the check below rests on this read and not
    // on how the loop ended.
    trickler.readUntilClosed(3s, &closed);
    EXPECT_TRUE(closed);
    // A margin well above the 400 ms deadline for slow machines, yet about what sending every byte
    // would take, so a deadline that restarted with each byte would miss it.
    EXPECT_LT(Clock::now() - begin, 2500ms);
    silent.readUntilClosed(3s, &closed);
    EXPECT_TRUE(closed);

    // Idle after an answer: closed after the keep-alive limit.
    Peer idle("127.0.0.1", port_);
    ASSERT_TRUE(idle.send("GET /x HTTP/1.1\r\n\r\n"));
    const std::string reply = idle.readUntilClosed(3s, &closed);
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200")) << reply;
    EXPECT_TRUE(closed);
    // Only the idle peer's request was complete; the slow and the silent peer never reached the
    // handler.
    EXPECT_EQ(handled_, 1);
    EXPECT_TRUE(awaitNoConnection(2s));
}

TEST_F(HttpFrontTest, PeersOutsideTheListOrBeyondTheCapsAreClosedAtAcceptWithoutABodyRead) {
    HttpLimits limits;
    limits.maxConnections = 3;
    limits.maxConnectionsPerAddress = 2;
    start(limits);
    std::string error;
    std::vector<std::string> refused;
    std::mutex refusedMutex;
    front_->restrictPeers(*AddressAllowList::parse("127.0.0.0/30", error),
                          [&](const std::string& address, PeerAdmission::Verdict) {
                              std::lock_guard lock(refusedMutex);
                              refused.push_back(address);
                          });
    listen();
    // The request does not ask for a close, so a served peer is read for the full 700 ms and its
    // connection stays open, still taking up its place under the caps.
    const auto served = [&](Peer& peer) {
        if (!peer.send("GET /x HTTP/1.1\r\n\r\n")) {
            return false;
        }
        return peer.readUntilClosed(700ms).starts_with("HTTP/1.1 200");
    };
    Peer outsider("127.0.0.9", port_);
    EXPECT_FALSE(served(outsider));
    Peer a1("127.0.0.1", port_), a2("127.0.0.1", port_), a3("127.0.0.1", port_);
    EXPECT_TRUE(served(a1));
    EXPECT_TRUE(served(a2));
    EXPECT_FALSE(served(a3));  // third from one address
    // b1 has an address of its own and takes the third and last place. c1 is the first from its
    // address, so only the total of 3 can refuse it.
    Peer b1("127.0.0.2", port_), c1("127.0.0.3", port_);
    EXPECT_TRUE(served(b1));
    EXPECT_FALSE(served(c1));  // fourth in all
    EXPECT_EQ(handled_, 3);
    std::lock_guard lock(refusedMutex);
    ASSERT_FALSE(refused.empty());
    // Only the first refusal is compared, as the peers refused later may be in the list as well.
    EXPECT_EQ(refused.front(), "127.0.0.9");
}

TEST_F(HttpFrontTest, AFileIsSentFromDiskAndItsEndStepRunsWhetherSentOrNot) {
    file_ = std::filesystem::temp_directory_path() /
            ("http-front-test-" + std::to_string(::getpid()) + ".bin");
    // The bytes run 0, 7, 14 and so on, cut to eight bits, so neighbours differ and a body shifted
    // by a few bytes fails the comparison.
    std::string content(3 * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) {
        content[i] = static_cast<char>(i * 7);
    }
    std::ofstream(file_, std::ios::binary) << content;
    start();
    listen();
    {
        Peer peer("127.0.0.1", port_);
        ASSERT_TRUE(peer.send("GET /file HTTP/1.1\r\nConnection: close\r\n\r\n"));
        const std::string reply = peer.readUntilClosed(10s);
        const auto body = reply.find("\r\n\r\n");
        ASSERT_NE(body, std::string::npos);
        EXPECT_NE(reply.find("Content-Length: " + std::to_string(content.size())),
                  std::string::npos);
        // Compared inside EXPECT_TRUE so that a failure does not print 3 MiB. The 4 steps over the
        // blank line that ends the head.
        EXPECT_TRUE(reply.compare(body + 4, std::string::npos, content) == 0);
    }
    {
        // A peer that asks and goes without reading.
        Peer peer("127.0.0.1", port_);
        ASSERT_TRUE(peer.send("GET /file HTTP/1.1\r\n\r\n"));
    }
    EXPECT_TRUE(awaitNoConnection(5s));
    // One end step belongs to the full transfer and one to the peer that left. The file is removed
    // only after both, since the front reads it from disk.
    EXPECT_TRUE(eventually([this] { return filesDone_ == 2; }, 2s)) << filesDone_;
    std::filesystem::remove(file_);
}

// A file its producer is still writing: its bytes go out as they come, chunked, and the end step
// hears "whole" only when the last chunk went. A HEAD gets the head alone and never counts.
TEST_F(HttpFrontTest, AGrowingFileIsSentAsItGrowsAndIsWholeOnlyWhenAllOfItWent) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("http-front-growing-" + std::to_string(::getpid()) + ".bin");
    // The file does not exist when GrowingFile is made; the first append creates it once the head
    // has already gone out.
    std::filesystem::remove(path);
    growing_ = std::make_shared<GrowingFile>(path);
    start();
    listen();
    Peer peer("127.0.0.1", port_);
    ASSERT_TRUE(peer.send("GET /growing HTTP/1.1\r\nHost: a\r\n\r\n"));
    // The head goes at once; the body's bytes as they come.
    std::string reply = peer.readUntil("\r\n\r\n", 2s);
    EXPECT_TRUE(reply.ends_with("\r\n\r\n")) << reply;
    append(path, "first rows|");
    reply += peer.readUntil("first rows|", 2s);
    EXPECT_NE(reply.find("HTTP/1.1 200"), std::string::npos) << reply;
    EXPECT_NE(reply.find("Transfer-Encoding: chunked"), std::string::npos) << reply;
    EXPECT_NE(reply.find("first rows|"), std::string::npos) << reply;
    EXPECT_EQ(reply.find("\r\n0\r\n\r\n"), std::string::npos) << "not ended while growing";
    append(path, "last rows");
    // Called only after the last bytes are in the file, since it declares the content final.
    growing_->complete();
    // The mark starts with the line end that closes the last data chunk, followed by the empty
    // chunk that ends the body.
    reply += peer.readUntil("\r\n0\r\n\r\n", 2s);
    EXPECT_NE(reply.find("last rows"), std::string::npos) << reply;
    EXPECT_TRUE(reply.ends_with("\r\n0\r\n\r\n")) << reply;

    // Whole now: its length goes ahead of it, and a HEAD gets that length without the body.
    ASSERT_TRUE(
        peer.send("GET /growing HTTP/1.1\r\nHost: a\r\n\r\n"
                  "HEAD /growing HTTP/1.1\r\nHost: a\r\n\r\n"));
    // The connection stays open, so the end has to be read from the text. A HEAD reply ends with
    // its blank line, so two status lines with a blank line at the very end mean that both replies
    // are in.
    reply = peer.readUntil(
        [](const std::string& got) {
            return count(got, "HTTP/1.1 200") == 2 && got.ends_with("\r\n\r\n");
        },
        2s);
    // 11 bytes of "first rows|" and 9 of "last rows" make 20, announced for the GET and the HEAD
    // alike.
    EXPECT_EQ(count(reply, "Content-Length: 20\r\n"), 2U) << reply;
    EXPECT_EQ(count(reply, "first rows|last rows"), 1U) << reply;

    // A producer that fails: the body is cut short, without its last chunk.
    std::filesystem::remove(path);
    growing_ = std::make_shared<GrowingFile>(path);
    ASSERT_TRUE(peer.send("GET /growing HTTP/1.1\r\nHost: a\r\n\r\n"));
    append(path, "half a page");
    // What was written goes before the failure cuts the body.
    reply = peer.readUntil("half a page", 2s);
    growing_->fail();
    bool closed = false;
    reply += peer.readUntilClosed(2s, &closed);
    EXPECT_TRUE(closed);
    EXPECT_NE(reply.find("half a page"), std::string::npos) << reply;
    EXPECT_EQ(reply.find("\r\n0\r\n\r\n"), std::string::npos) << reply;
    EXPECT_TRUE(awaitNoConnection(2s));
    std::lock_guard lock(sentMutex_);
    // In order: the chunked GET, the GET with a length, the HEAD, which sent no body, and the GET
    // whose producer failed.
    EXPECT_EQ(sentWhole_, (std::vector<bool>{true, true, false, false}));
    std::filesystem::remove(path);
}

// Proxies and some clients send the target in its absolute form: it is served as its path, and
// its host stands for the Host header, whatever that says (so a check of Host holds for it too).
// One that names no host, or a user, is malformed.
TEST_F(HttpFrontTest, AnAbsoluteTargetIsServedAsItsPathWithItsHostAsTheHost) {
    start();
    listen();
    const struct {
        const char* target;
        const char* host;  // as sent, or none
        const char* answer;
    } cases[] = {
        {"http://scanner.lan:8910/host?x=1", "evil.test", "host=scanner.lan:8910 target=/host?x=1"},
        {"HTTPS://[::1]:8911/host", nullptr, "host=[::1]:8911 target=/host"},
        {"http://scanner.lan?y", nullptr, "path=/ body=0"},
        {"/host", "plain.lan", "host=plain.lan target=/host"},
        {"http:///host", nullptr, "HTTP/1.1 400"},
        {"http://user@scanner.lan/host", nullptr, "HTTP/1.1 400"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        Peer peer("127.0.0.1", port_);
        ASSERT_TRUE(peer.send(std::string("GET ") + c.target + " HTTP/1.1\r\n" +
                              (c.host ? std::string("Host: ") + c.host + "\r\n" : "") +
                              "Connection: close\r\n\r\n"));
        const std::string reply = peer.readUntilClosed(5s);
        EXPECT_NE(reply.find(c.answer), std::string::npos) << reply;
    }
    // Four of the six cases reach the handler; the two malformed ones do not.
    EXPECT_EQ(handled_, 4);
}

// A client that waits before its body (Expect: 100-continue) is told to send it, or gets the
// final answer on its head alone where the head check refuses it; the refused body never reaches
// the handler. An HTTP/1.0 client, which knows no interim answers, sends its body unasked.
TEST_F(HttpFrontTest, AClientThatWaitsBeforeItsBodyIsToldToSendItOrRefusedOnItsHead) {
    start();
    std::atomic<int> checked{0};
    // An empty result lets the request go on; a response ends it there. It is set before listen()
    // so that it holds for the first connection.
    front_->checkHeadsFirst([&](const HttpRequest& head) -> std::optional<HttpResponse> {
        ++checked;
        // All three conditions must hold for the 403, so that reply also proves that the check
        // sees the path and the peer's address while the body is still empty.
        if (head.path == "/refused" && head.peer == "127.0.0.1" && head.body.empty()) {
            return HttpResponse::text(403, "not this");
        }
        return std::nullopt;
    });
    listen();
    const std::string head =
        " HTTP/1.1\r\nHost: a\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n";
    {
        Peer peer("127.0.0.1", port_);
        ASSERT_TRUE(peer.send("POST /taken" + head));
        const std::string interim = peer.readUntil("\r\n\r\n", 5s);
        // Compared whole: nothing but the interim answer may come before the body is sent.
        EXPECT_EQ(interim, "HTTP/1.1 100 Continue\r\n\r\n");
        ASSERT_TRUE(peer.send("hello"));
        EXPECT_NE(peer.readUntil("path=/taken body=5", 5s).find("path=/taken body=5"),
                  std::string::npos);
    }
    {
        Peer peer("127.0.0.1", port_);
        ASSERT_TRUE(peer.send("POST /refused" + head));
        bool closed = false;
        const std::string reply = peer.readUntilClosed(5s, &closed);
        EXPECT_TRUE(reply.starts_with("HTTP/1.1 403")) << reply;
        EXPECT_EQ(reply.find("100 Continue"), std::string::npos) << reply;
        // The client may or may not send the body it announced, so the connection is not kept for
        // another request.
        EXPECT_TRUE(closed);
    }
    {
        Peer peer("127.0.0.1", port_);
        ASSERT_TRUE(peer.send(
            "POST /old HTTP/1.0\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\nhello"));
        const std::string reply = peer.readUntilClosed(5s);
        EXPECT_TRUE(reply.starts_with("HTTP/1.1 200")) << reply;
        EXPECT_NE(reply.find("path=/old body=5"), std::string::npos) << reply;
    }
    // Only the two HTTP/1.1 requests went through the head check; the HTTP/1.0 one reached the
    // handler without it.
    EXPECT_EQ(checked, 2);
    EXPECT_EQ(handled_, 2);
}

// An HTTP/1.0 client cannot read chunks: a body that is still growing goes to it as it comes,
// unchunked, without a length, and the connection's end ends it.
TEST_F(HttpFrontTest, AGrowingBodyGoesToAnHttp10ClientUnchunkedUntilTheConnectionEnds) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("http-front-growing-10-" + std::to_string(::getpid()) + ".bin");
    std::filesystem::remove(path);
    growing_ = std::make_shared<GrowingFile>(path);
    start();
    listen();
    Peer peer("127.0.0.1", port_);
    // Asks for keep-alive although it cannot be granted: with no chunks and no length, only the
    // close can mark the body's end.
    ASSERT_TRUE(peer.send("GET /growing HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"));
    std::string reply = peer.readUntil("\r\n\r\n", 2s);
    append(path, "first rows|");
    reply += peer.readUntil("first rows|", 2s);
    append(path, "last rows");
    growing_->complete();
    bool closed = false;
    reply += peer.readUntilClosed(5s, &closed);
    EXPECT_TRUE(closed);
    const std::size_t headEnd = reply.find("\r\n\r\n");
    ASSERT_NE(headEnd, std::string::npos) << reply;
    // The framing fields are looked for in the head alone, so text in the body cannot affect the
    // result.
    const std::string head = reply.substr(0, headEnd);
    EXPECT_TRUE(head.starts_with("HTTP/1.1 200")) << head;
    EXPECT_NE(head.find("Connection: close"), std::string::npos) << head;
    EXPECT_EQ(head.find("Transfer-Encoding"), std::string::npos) << head;
    EXPECT_EQ(head.find("Content-Length"), std::string::npos) << head;
    // An exact match shows that no chunk sizes were mixed into the body.
    EXPECT_EQ(reply.substr(headEnd + 4), "first rows|last rows");
    EXPECT_TRUE(awaitNoConnection(2s));
    std::lock_guard lock(sentMutex_);
    EXPECT_EQ(sentWhole_, (std::vector<bool>{true}));
    std::filesystem::remove(path);
}

TEST_F(HttpFrontTest, HeadAnswersAsGetWithoutTheBody) {
    start();
    listen();
    Peer peer("127.0.0.1", port_);
    ASSERT_TRUE(
        peer.send("GET /x HTTP/1.1\r\nHost: a\r\n\r\nHEAD /x HTTP/1.1\r\nHost: a\r\n\r\n"
                  "GET /y HTTP/1.1\r\nHost: a\r\n\r\n"));
    // The last GET serves as the end mark, and a body wrongly sent for the HEAD would show up
    // before it.
    const std::string reply =
        peer.readUntil([](const std::string& got) { return got.ends_with("path=/y body=0"); }, 2s);
    EXPECT_EQ(count(reply, "HTTP/1.1 200"), 3U) << reply;
    // "path=/x body=0" and "path=/y body=0" are 14 characters each, and the HEAD announces the
    // same length as its GET.
    EXPECT_EQ(count(reply, "Content-Length: 14\r\n"), 3U) << reply;
    EXPECT_EQ(count(reply, "path=/x body=0"), 1U) << "the HEAD's body is left out: " << reply;
    EXPECT_EQ(count(reply, "path=/y body=0"), 1U) << reply;
    EXPECT_EQ(handled_, 3);
}

// A response held back goes out after its pause, before the next pipelined one, and holds no
// handler thread meanwhile: with a single one, another peer is answered during the pause. A
// peer that goes during the pause ends its connection.
TEST_F(HttpFrontTest, AHeldBackResponseWaitsWithoutAHandlerAndKeepsItsOrder) {
    // With a single handler thread, a pause spent inside the handler would block every other
    // request, so the other peer's answer shows that the thread is free.
    start({.handlerThreads = 1});
    listen();
    Peer held("127.0.0.1", port_);
    const auto asked = Clock::now();
    ASSERT_TRUE(
        held.send("GET /held HTTP/1.1\r\nHost: a\r\n\r\n"
                  "GET /after HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n"));
    // Makes sure that the held request was taken first; otherwise the other peer could be answered
    // before the pause had even begun.
    ASSERT_TRUE(eventually([this] { return handled_ > 0; }, 5s));
    Peer other("127.0.0.1", port_);
    ASSERT_TRUE(other.send("GET /other HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n"));
    bool closed = false;
    EXPECT_NE(other.readUntilClosed(10s, &closed).find("path=/other"), std::string::npos);
    EXPECT_TRUE(closed);
    // A read of 1 ms only picks up what has already arrived.
    EXPECT_EQ(held.readUntilClosed(1ms), "") << "answered before its pause";

    const std::string reply = held.readUntilClosed(10s, &closed);
    // The clock was read before the request was sent, so the time measured cannot come out shorter
    // than the pause.
    EXPECT_GE(Clock::now() - asked, kHoldBack);
    EXPECT_TRUE(closed);
    // Matching the blank line as well ties "held" to the start of a body.
    const auto first = reply.find("\r\n\r\nheld");
    const auto second = reply.find("path=/after");
    ASSERT_NE(first, std::string::npos) << reply;
    ASSERT_NE(second, std::string::npos) << reply;
    EXPECT_LT(first, second);

    {
        Peer gone("127.0.0.1", port_);
        ASSERT_TRUE(gone.send("GET /held HTTP/1.1\r\nHost: a\r\n\r\n"));
    }
    EXPECT_TRUE(awaitNoConnection(10s));
}

// A response still to come is waited for by its connection, not by a handler thread: with a
// single one, other peers are answered meanwhile; it goes out once ready, before the next
// pipelined one. A peer that closes while it waits ends the wait, and what it held goes.
TEST_F(HttpFrontTest, AnAwaitedResponseWaitsWithoutAHandlerAndGoesWithItsPeer) {
    start({.handlerThreads = 1});
    listen();
    Peer waiting("127.0.0.1", port_);
    ASSERT_TRUE(
        waiting.send("GET /awaited HTTP/1.1\r\nHost: a\r\n\r\n"
                     "GET /after HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n"));
    ASSERT_TRUE(eventually([this] { return handled_ > 0; }, 5s));
    Peer other("127.0.0.2", port_);
    ASSERT_TRUE(other.send("GET /where HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n"));
    bool closed = false;
    // Using a second source address shows that the handler is given the address of its own peer,
    // along with the address and port it connected to.
    EXPECT_NE(
        other.readUntilClosed(10s, &closed).find("127.0.0.2 to 127.0.0.1:" + std::to_string(port_)),
        std::string::npos);
    EXPECT_EQ(waiting.readUntilClosed(1ms), "") << "answered before it was ready";

    {
        Peer gone("127.0.0.3", port_);
        ASSERT_TRUE(gone.send("GET /awaited HTTP/1.1\r\nHost: a\r\n\r\n"));
        // Without this wait the peer could close at the end of the block before its request
        // reached the handler, and there would be no second entry to look at.
        ASSERT_TRUE(eventually([this] {
            std::lock_guard lock(sentMutex_);
            return awaitedHolds_.size() == 2;
        }));
    }
    // Entry 1 belongs to the peer that left, since the first request was taken before it
    // connected. Its expiry shows that the front dropped the callback although no response was
    // ever ready.
    EXPECT_TRUE(eventually([this] {
        std::lock_guard lock(sentMutex_);
        return awaitedHolds_[1].expired();
    }));
    {
        std::lock_guard lock(sentMutex_);
        EXPECT_FALSE(awaitedHolds_[0].expired()) << "the first still waits";
    }

    // Set only after the other checks, because it makes every awaited response ready at once.
    awaitedReady_ = true;
    const std::string reply = waiting.readUntilClosed(10s, &closed);
    EXPECT_TRUE(closed);
    const auto first = reply.find("\r\n\r\ncame");
    const auto second = reply.find("path=/after");
    ASSERT_NE(first, std::string::npos) << reply;
    ASSERT_NE(second, std::string::npos) << reply;
    EXPECT_LT(first, second);
    EXPECT_TRUE(awaitNoConnection(10s));
}

TEST_F(HttpFrontTest, StopClosesEveryConnectionAndWaitsForHandlers) {
    start();
    listen();
    Peer idle("127.0.0.1", port_);
    Peer slow("127.0.0.1", port_);
    ASSERT_TRUE(slow.send("GET / HTTP/1.1\r\nX: "));
    // Both are the front's before it stops, one of them half-way through a request.
    ASSERT_TRUE(eventually([this] { return front_->openConnections() == 2; }));
    front_->stop();
    bool closed = false;
    idle.readUntilClosed(2s, &closed);
    EXPECT_TRUE(closed);
    slow.readUntilClosed(2s, &closed);
    EXPECT_TRUE(closed);
    // Read once without waiting: the count must already be zero when stop() has returned.
    EXPECT_EQ(front_->openConnections(), 0U);
}

// One port takes HTTPS and plain HTTP, told apart by the first byte; a TLS peer is held to the
// same deadline from its accept, the handshake included, and one that breaks off or sends no
// TLS at all is closed without reaching the handler.
TEST_F(HttpFrontTest, OnePortTakesHttpsAndHttpAndTheHandshakeHasTheRequestsDeadline) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("norvane-front-tls-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    HttpLimits limits;
    limits.requestDeadline = 400ms;
    start(limits);
    front_->offerTls(tlsServerContext(ownCertificate(folder, "localhost")));
    // The folder goes before any handshake, so the context must by then hold all it needs from it.
    std::filesystem::remove_all(folder);
    listen();

    httplib::SSLClient secure("127.0.0.1", port_);
    secure.enable_server_certificate_verification(false);
    httplib::Client plain("127.0.0.1", port_);
    // Alternating twice shows that serving one protocol does not change how the port reads the
    // next connection.
    for (int round = 0; round < 2; ++round) {
        const auto overTls = secure.Get("/secure");
        ASSERT_TRUE(overTls) << httplib::to_string(overTls.error());
        EXPECT_EQ(overTls->body, "over TLS");
        const auto overHttp = plain.Get("/secure");
        ASSERT_TRUE(overHttp);
        EXPECT_EQ(overHttp->body, "plain");
    }
    // Taken after the good requests, so the check at the end counts only what the broken peers may
    // have added.
    const int handled = handled_;

    // The lengths are given explicitly because some of the bytes are zero, and a string built
    // without a length would stop at the first one.
    const struct {
        const char* what;
        std::string bytes;
    } hostile[] = {
        {"a handshake record begun and never ended", std::string("\x16\x03\x01\x02\x00\x01", 6)},
        {"a handshake record of nonsense", std::string("\x16\x03\x01\x00\x05hello", 10)},
        {"the first byte only", std::string("\x16", 1)},
    };
    for (const auto& peer : hostile) {
        Peer raw("127.0.0.1", port_);
        ASSERT_TRUE(raw.send(peer.bytes)) << peer.what;
        const auto begin = Clock::now();
        bool closed = false;
        raw.readUntilClosed(3s, &closed);
        EXPECT_TRUE(closed) << peer.what;
        // Leaves slow machines room over the 400 ms deadline, yet fails if a broken handshake is
        // left waiting.
        EXPECT_LT(Clock::now() - begin, 2500ms) << peer.what;
    }
    EXPECT_EQ(handled_, handled);
    EXPECT_TRUE(awaitNoConnection(2s));
}

}  // namespace
}  // namespace norvane::server::http
