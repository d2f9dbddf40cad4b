#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

#include "client/core/network_limits.h"
#include "common/tcp_stream.h"

namespace norvane::client {

// What the client waits for when it reads the server's reply, and so which limit the wait has.
enum class ReplyWait {
    kAnswer,    // what the server has at hand: the reply limit, from expect() on
    kScan,      // what comes once the device has scanned: the scan limit, from expect() on
    kTransfer,  // the bytes of a file: the stall limit for each kStallPieceBytes of them
};

// A transfer has the stall limit for each piece of this size: it may take as long as it moves,
// but a server that trickles bytes to hold the client is held to the limit all the same.
inline constexpr std::size_t kStallPieceBytes = 64 * 1024;

// The client's connection to a server, as the exchange of a request sees it: every read is held
// to the limit of what is awaited, and it notes what went each way, which is what tells a server
// that refused the request from one that took it and then went away.
class ReplyStream : public ByteStream {
  public:
    ReplyStream(TcpStream& stream, const NetworkLimits& limits);

    void expect(ReplyWait wait);
    // The request (greeting line and job header, or command) is out: what is written after it
    // is an answer to the server, which it only reads when it took the request.
    void requestSent() { requestSent_ = true; }

    // Nothing came from the server and nothing was sent past the request: an end of the
    // connection now may be the server's refusal.
    bool refusable() const { return !replied_ && !wroteBeyondRequest_; }
    bool replied() const { return replied_; }
    // The last failure came from a read (rather than a send).
    bool failedReading() const { return failedReading_; }
    TcpStream& tcp() { return stream_; }

    void writeAll(std::span<const std::byte> bytes) override;
    std::size_t readSome(std::span<std::byte> buffer) override;
    std::optional<std::size_t> spliceSome(int pipe, std::size_t most) override;
    void close() override { stream_.close(); }
    // The channel's own item deadlines are not used: this stream sets the deadline of each read.
    void setReadDeadline(std::optional<std::chrono::steady_clock::time_point>) override {}

  private:
    void startRead();
    void received(std::size_t count);

    TcpStream& stream_;
    NetworkLimits limits_;
    ReplyWait wait_ = ReplyWait::kAnswer;
    std::chrono::steady_clock::time_point deadline_;
    std::size_t pieceReceived_ = 0;
    bool requestSent_ = false;
    bool wroteBeyondRequest_ = false;
    bool replied_ = false;
    bool failedReading_ = false;
};

}  // namespace norvane::client
