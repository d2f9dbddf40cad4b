/*
 * Reads a Range header into first and last offsets that lie within the body, accepting plain
 * digits only, without sign or space.
 */
#include "server/escl/byte_range.h"

#include <algorithm>
#include <charconv>

namespace norvane::server::escl {

namespace {

std::optional<std::uint64_t> numberOf(std::string_view text) {
    // Eighteen digits stay below 10^18, which fits 64 bits, so from_chars cannot overflow and its
    // result needs no check.
    if (text.empty() || text.size() > 18 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

}  // namespace

std::optional<ByteRange> byteRangeOf(std::string_view header, std::uint64_t size) {
    constexpr std::string_view kUnit = "bytes=";
    if (!header.starts_with(kUnit) || size == 0) {
        return std::nullopt;
    }
    const std::string_view spec = header.substr(kUnit.size());
    const auto dash = spec.find('-');
    if (dash == std::string_view::npos || spec.find(',') != std::string_view::npos) {
        return std::nullopt;
    }
    const auto first = numberOf(spec.substr(0, dash));
    const auto last = numberOf(spec.substr(dash + 1));
    if (!first) {
        // The last `last` bytes.
        if (!last || *last == 0) {
            return std::nullopt;
        }
        // "bytes=-500" of 2000 bytes gives 1500 to 1999; of 300 bytes it gives 0 to 299, as min()
        // keeps the subtraction from wrapping below zero.
        return ByteRange{size - std::min(*last, size), size - 1};
    }
    if (*first >= size || (last && *last < *first)) {
        return std::nullopt;
    }
    // "bytes=1500-9999" of 2000 bytes ends at 1999.
    return ByteRange{*first, last ? std::min(*last, size - 1) : size - 1};
}

}  // namespace norvane::server::escl
