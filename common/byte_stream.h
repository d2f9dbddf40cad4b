#pragma once

#include <cstddef>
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
    // Ends the stream in both directions. Safe to call more than once.
    virtual void close() = 0;
};

}  // namespace norvane
