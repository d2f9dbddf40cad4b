#pragma once

#include <cstdint>
#include <string>

#include "common/wire.h"

namespace norvane::client {

// Job modes of a scan connection.
enum JobMode : std::int32_t {
    kSingleImage = 0,
    kFlatbedPages = 1,
    kFeederImages = 2,
    kFeederDocument = 3,
};

// Page markers of the feeder modes.
inline constexpr std::int32_t kNoMorePages = 0;
inline constexpr std::int32_t kDocumentEnd = 65535;

// The settings a scan connection sends after its greeting line, in their order on the wire.
struct ScanJobHeader {
    std::string scannerName;
    std::int32_t skipBlank = 0;
    std::int32_t resolution = 0;
    std::int32_t saveQuality = 0;
    std::int32_t tiffCompression = 1;
    std::int32_t duplex = 0;
    std::int32_t pixelType = 0;
    std::string fileType;  // sent as exactly three bytes
    std::int32_t jobMode = kSingleImage;
};

// The greeting line "Norvane", then the header.
void startScanConnection(WireChannel& wire, const ScanJobHeader& header);

}  // namespace norvane::client
