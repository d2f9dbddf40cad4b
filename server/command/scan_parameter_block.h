#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "common/wire.h"
#include "server/connection/connection_entry.h"
#include "server/scanner/scanner_access.h"

namespace norvane::server {

// The fields of the scan parameter record, decoded. Edges are lengths in the source's unit (the
// unit of its physical size); the record keeps brightness and contrast as integers.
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

// The 56-byte record that C_Params sets: 14 little-endian fields of 4 bytes (five IEEE single
// floats, then nine signed integers), all zero at start. It belongs to the server and outlives
// connections, so a client may send only the leading part of it.
class ScanParameterRecord {
  public:
    static constexpr std::size_t kSize = 56;

    // Copies `block` over the start of the record; bytes past the 56th are ignored.
    void overwrite(std::span<const std::byte> block);
    ScanParameters fields() const;

  private:
    std::array<std::byte, kSize> bytes_{};
};

// Width and height of the area the source will scan, in the source's unit of length.
struct AreaSize {
    double width = 0;
    double height = 0;
};

// Truncates toward zero to a 32-bit integer. Values beyond the range give its nearest end and a
// value that is not a number gives 0, so no peer-sent number can make the conversion undefined.
std::int32_t truncateToInt32(double value);

// A length as it travels in a reply: times 10^8, truncated toward zero (8.5 is 850000000).
std::int32_t fixedPointLength(double length);

// A number as the resolution log entry shows it: general format, up to 15 significant digits,
// the decimal separator of the current C locale, exponents written as "E20" and "E-5".
std::string formatGeneral(double value);

// The C_Params exchange after its command code: reads the block into `record`, applies every
// setting to the open source with its log entry, checks the feeder and replies. Returns the new
// area size, or nothing when the feeder check failed.
std::optional<AreaSize> RunParamsExchange(WireChannel& channel, ScannerAccess& scanner,
                                          const LogWriter& WriteLog, ScanParameterRecord& record);

}  // namespace norvane::server
