#pragma once

#include <cstddef>
#include <exception>
#include <optional>

#include "common/byte_stream.h"

namespace norvane::client {

// Why an exchange with the server failed, as the user is told.
enum class ConnectionFailure {
    kUnreachable,       // no connection could be made
    kBusy,              // closed before the first reply byte: the server serves another client
    kStoppedAnswering,  // a reply did not arrive within its time limit
    kLost,              // the connection broke after the server had begun to reply
    kBadReply,          // the reply broke a limit of the protocol
};

// Classifies a failure of the connection (a WireError) by how far the exchange had come.
// The server refuses a client while it serves another by closing the connection at once, so
// only an end (reset, close, broken pipe) before any reply byte means busy; the same end after
// a reply is a lost connection. Anything that is no WireError gives nothing.
std::optional<ConnectionFailure> classifyConnectionFailure(const std::exception_ptr& failure,
                                                           bool connected, bool replied);

// Notes whether the server sent anything: a connection closed before the first reply byte is the
// sign of a busy server, one closed later a failure of the exchange.
class ReplyWatchingStream : public ByteStream {
  public:
    explicit ReplyWatchingStream(ByteStream& stream) : stream_(stream) {}

    void writeAll(std::span<const std::byte> bytes) override { stream_.writeAll(bytes); }
    std::size_t readSome(std::span<std::byte> buffer) override {
        const std::size_t count = stream_.readSome(buffer);
        replied_ = true;
        return count;
    }
    std::optional<std::size_t> spliceSome(int pipe, std::size_t most) override {
        const std::optional<std::size_t> count = stream_.spliceSome(pipe, most);
        replied_ = replied_ || count.has_value();
        return count;
    }
    void close() override { stream_.close(); }
    void setReadDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) override {
        stream_.setReadDeadline(deadline);
    }

    bool replied() const { return replied_; }

  private:
    ByteStream& stream_;
    bool replied_ = false;
};

}  // namespace norvane::client
