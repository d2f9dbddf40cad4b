#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace norvane::protocol {

// C_Params: the client sends the scan parameter block as a length-prefixed block of 56 bytes, 14
// little-endian fields of 4 bytes: five IEEE single floats (the area's edges and the resolution),
// then nine signed integers, in the order of ScanParameters. The server keeps the record between
// connections, so a client may send only its leading part. The server replies 0 when the feeder
// is asked for and not loaded; else 1, then the width and the height of the area it will scan
// as fixed-point lengths.
inline constexpr std::size_t kScanParameterBlockSize = 56;

// The fields of the block. Edges are lengths in the source's unit (the unit of its physical
// size); brightness and contrast are integers.
struct ScanParameters {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
    float resolution = 0;
    std::int32_t feeder = 0;
    std::int32_t transferCount = 0;
    std::int32_t duplex = 0;
    std::int32_t multiTransfer = 0;
    std::int32_t paperSize = 0;
    std::int32_t autoScan = 0;
    std::int32_t brightness = 0;
    std::int32_t contrast = 0;
    std::int32_t pixelType = 0;
};

using ScanParameterBytes = std::array<std::byte, kScanParameterBlockSize>;

ScanParameters decodeScanParameters(std::span<const std::byte, kScanParameterBlockSize> bytes);
ScanParameterBytes encodeScanParameters(const ScanParameters& parameters);

// Truncates toward zero to a 32-bit integer, as a reply carries a real number. Values beyond the
// range give its nearest end and a value that is not a number gives 0, so no peer-sent number can
// make the conversion undefined.
std::int32_t truncateToInt32(double value);

// A length as the C_Params reply carries it: times 10^8, truncated toward zero (8.5 is
// 850000000).
std::int32_t fixedPointLength(double length);

}  // namespace norvane::protocol
