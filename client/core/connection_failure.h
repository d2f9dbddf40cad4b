#pragma once

#include <asio/error.hpp>
#include <cstddef>
#include <system_error>

#include "common/byte_stream.h"

namespace norvane::client {

// The server's one connection slot is taken: it resets, aborts or closes a further connection.
inline bool isBusyRefusal(const std::error_code& code) {
    return code == asio::error::connection_reset || code == asio::error::connection_aborted ||
           code == asio::error::broken_pipe;
}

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
    void close() override { stream_.close(); }

    bool replied() const { return replied_; }

  private:
    ByteStream& stream_;
    bool replied_ = false;
};

}  // namespace norvane::client
