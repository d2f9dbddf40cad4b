#pragma once

#include <cstdint>
#include <string>

#include "common/wire.h"

namespace norvane::server {

// What the client asks of a scan job, in the order it sends the fields after the greeting line.
struct ScanJobHeader {
    std::string scannerName;
    std::int32_t skipBlank = 0;  // job mode 3 only
    std::int32_t resolution = 0;
    std::int32_t saveQuality = 0;
    std::int32_t tiffCompression = 0;  // a value of the TIFF Compression tag
    std::int32_t duplex = 0;           // job modes 2 and 3 only
    std::int32_t pixelType = 0;
    std::string fileType;  // three letters naming the image format, any letter case
    std::int32_t jobMode = 0;
};

// Job modes: what to scan and how to send it back. Any other value scans nothing.
enum JobMode : std::int32_t {
    kSingleImage = 0,
    kFlatbedPages = 1,
    kFeederImages = 2,
    kFeederDocument = 3,
};

inline constexpr std::int32_t kFileTypeLength = 3;

ScanJobHeader readScanJobHeader(WireChannel& connection);

}  // namespace norvane::server
