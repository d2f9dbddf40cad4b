#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/protocol/scan_job_header.h"
#include "common/wire.h"
#include "server/scanner/scanner_access.h"

namespace norvane::testing {

// The client's side of a scan connection, for tests that speak it byte for byte.

// A colour job at 300 dpi of `fileType` in `jobMode`, ready for protocol::writeScanJobHeader.
inline protocol::ScanJobHeader scanJobHeader(std::string fileType, std::int32_t jobMode,
                                             std::string scannerName = "Fake Scanner A") {
    protocol::ScanJobHeader header;
    header.scannerName = std::move(scannerName);
    header.resolution = 300;
    header.saveQuality = 75;
    header.tiffCompression = 5;
    header.pixelType = server::kPixelRgb;
    header.fileType = std::move(fileType);
    header.jobMode = jobMode;
    return header;
}

// A file transfer: the bytes of the file, or nothing when the server sent a negative length.
inline std::optional<std::string> readFileTransfer(WireChannel& connection) {
    const std::int32_t length = connection.readInteger();
    if (length < 0) {
        return std::nullopt;
    }
    return connection.readRawText(length);
}

}  // namespace norvane::testing
