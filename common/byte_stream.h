#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>

namespace norvane {

// A blocking, ordered byte stream such as a TCP connection. Failures are thrown as WireError
// kinds (wire_error.h).
class ByteStream {
  public:
    virtual ~ByteStream() = default;

    // Sends every byte or throws.
    virtual void writeAll(std::span<const std::byte> bytes) = 0;
    // Blocks until at least one byte is there and returns how many were stored (at most
    // buffer.size()); throws PeerClosedError at the end of the stream.
    virtual std::size_t readSome(std::span<std::byte> buffer) = 0;
    // Like readSome, but moves the bytes into the pipe whose writing end is `pipe`, within the
    // kernel, without copying them into this process; the pipe must have room for `most` bytes.
    // Nothing for a stream that cannot, whose bytes are then read with readSome.
    virtual std::optional<std::size_t> spliceSome(int pipe, std::size_t most) {
        static_cast<void>(pipe);
        static_cast<void>(most);
        return std::nullopt;
    }
    // Ends the stream in both directions. Safe to call more than once.
    virtual void close() = 0;

    // Reads after this wait at most until `deadline` and then fail; nothing lifts the limit.
    // Streams that cannot block ignore it.
    virtual void setReadDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) {
        static_cast<void>(deadline);
    }
    // The service on this stream has written its last reply; only its closing steps remain.
    virtual void endOfService() {}
};

}  // namespace norvane
