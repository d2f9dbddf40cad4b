#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "common/byte_stream.h"
#include "common/wire_error.h"

namespace norvane::testing {

// A byte stream over strings: reads come from `input` at most `chunk` bytes at a time, writes
// collect in `output`; the end of the input is the peer closing.
class MemoryStream : public ByteStream {
  public:
    explicit MemoryStream(std::string in = {}, std::size_t chunkSize = 7)
        : input(std::move(in)), chunk(chunkSize) {}

    void writeAll(std::span<const std::byte> bytes) override {
        output.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    std::size_t readSome(std::span<std::byte> buffer) override {
        if (position >= input.size()) {
            throw PeerClosedError();
        }
        const std::size_t count = std::min({buffer.size(), chunk, input.size() - position});
        std::memcpy(buffer.data(), input.data() + position, count);
        position += count;
        largestRead = std::max(largestRead, buffer.size());
        return count;
    }
    void close() override { ++closes; }

    std::string input;
    std::size_t chunk;
    std::size_t position = 0;
    std::size_t largestRead = 0;
    std::string output;
    int closes = 0;
};

}  // namespace norvane::testing
