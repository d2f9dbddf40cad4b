/*
 * Converts scan parameters to and from a fixed block of 4-byte words, lowest byte first, and turns
 * lengths into 32-bit integers for replies. Two tables of member pointers set the layout; decoding
 * and encoding both walk them with one running word index, reals first, so the integers start at
 * byte 20.
 */
#include "common/protocol/scan_parameter_block.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace norvane::protocol {

namespace {

constexpr std::size_t kFieldSize = 4;
// Replies use the wire's 32-bit integers; lengths are scaled by this before.
constexpr double kFixedPointScale = 1e8;

// The fields in their order in the block, each read and written through one member pointer.
constexpr float ScanParameters::*kRealFields[] = {
    &ScanParameters::left,   &ScanParameters::top,        &ScanParameters::right,
    &ScanParameters::bottom, &ScanParameters::resolution,
};
// Moving an entry changes the byte layout in both directions at once; the assertion below notices
// only a changed count: 5 reals and 9 integers of 4 bytes make 56.
constexpr std::int32_t ScanParameters::*kIntegerFields[] = {
    &ScanParameters::feeder,        &ScanParameters::transferCount, &ScanParameters::duplex,
    &ScanParameters::multiTransfer, &ScanParameters::paperSize,     &ScanParameters::autoScan,
    &ScanParameters::brightness,    &ScanParameters::contrast,      &ScanParameters::pixelType,
};
static_assert((std::size(kRealFields) + std::size(kIntegerFields)) * kFieldSize ==
              kScanParameterBlockSize);

// Builds the word from its last byte down, so the first byte ends up lowest whatever the host's
// byte order: 01 02 00 00 gives 513.
std::uint32_t readWord(std::span<const std::byte, kScanParameterBlockSize> bytes,
                       std::size_t index) {
    std::uint32_t word = 0;
    for (std::size_t i = kFieldSize; i-- > 0;) {
        word = word << 8 | std::to_integer<std::uint32_t>(bytes[index * kFieldSize + i]);
    }
    return word;
}

void writeWord(ScanParameterBytes& bytes, std::size_t index, std::uint32_t word) {
    for (std::size_t i = 0; i < kFieldSize; ++i) {
        bytes[index * kFieldSize + i] = static_cast<std::byte>(word >> (8 * i) & 0xFF);
    }
}

}  // namespace

ScanParameters decodeScanParameters(std::span<const std::byte, kScanParameterBlockSize> bytes) {
    ScanParameters parameters;
    std::size_t index = 0;
    for (const auto field : kRealFields) {
        parameters.*field = std::bit_cast<float>(readWord(bytes, index++));
    }
    for (const auto field : kIntegerFields) {
        parameters.*field = static_cast<std::int32_t>(readWord(bytes, index++));
    }
    return parameters;
}

ScanParameterBytes encodeScanParameters(const ScanParameters& parameters) {
    ScanParameterBytes bytes{};
    std::size_t index = 0;
    for (const auto field : kRealFields) {
        writeWord(bytes, index++, std::bit_cast<std::uint32_t>(parameters.*field));
    }
    for (const auto field : kIntegerFields) {
        writeWord(bytes, index++, static_cast<std::uint32_t>(parameters.*field));
    }
    return bytes;
}

std::int32_t truncateToInt32(double value) {
    // NaN would pass through the clamp unchanged, and converting it to an integer is undefined, so
    // it is settled first.
    if (std::isnan(value)) {
        return 0;
    }
    constexpr double lowest = std::numeric_limits<std::int32_t>::min();
    constexpr double highest = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::clamp(std::trunc(value), lowest, highest));
}

// A length of 8.5 becomes 850000000; from about 21.47 upwards the result stays at 2147483647.
std::int32_t fixedPointLength(double length) {
    return truncateToInt32(length * kFixedPointScale);
}

}  // namespace norvane::protocol
