#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace norvane::server::escl {

// The bytes a Range header asks for of a body of `size` bytes: first and last, both included.
struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;

    bool operator==(const ByteRange&) const = default;
};

// Nothing when the header asks for no bytes that exist, or is not one range of bytes (a client
// resuming a cut page asks for one).
std::optional<ByteRange> byteRangeOf(std::string_view header, std::uint64_t size);

}  // namespace norvane::server::escl
