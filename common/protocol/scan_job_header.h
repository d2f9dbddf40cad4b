#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/protocol/file_transfer.h"
#include "common/wire.h"

namespace norvane::protocol {

// A scan connection: after the greeting line (greeting.h) the client sends the scan job header,
// then the two sides follow the exchange of its job mode; each file goes as a file transfer
// (file_transfer.h), whose length kNoFile also ends the connection.
//
//   mode               server sends (S), client sends (C)
//   0 single image     S: file transfer
//   1 flatbed pages    per page C: kNextPage, S: kPageNotice; then C: any other byte (the
//                      client sends kNoMorePagesRequest); S: file transfer
//   2 feeder images    S: per page kPageMarker, the page number, file transfer; then kNoMorePages
//   3 feeder document  S: the page number after each acquisition, then kDocumentEnd, then file
//                      transfer
enum JobMode : std::int32_t {
    kSingleImage = 0,
    kFlatbedPages = 1,
    kFeederImages = 2,
    kFeederDocument = 3,
};

inline constexpr std::string_view kNextPage = "y";
inline constexpr std::string_view kNoMorePagesRequest = "n";
inline constexpr std::string_view kPageNotice = "havepage";
inline constexpr std::int32_t kPageMarker = 1;
inline constexpr std::int32_t kNoMorePages = 0;
inline constexpr std::int32_t kDocumentEnd = 65535;

// The file type travels as exactly this many bytes.
inline constexpr std::int32_t kFileTypeLength = 3;

// The settings of a scan job, in their order on the wire: the name as a wire line, six wire
// integers, the file type as raw text, the job mode as a wire integer.
struct ScanJobHeader {
    std::string scannerName;
    std::int32_t skipBlank = 0;  // job mode 3 only
    std::int32_t resolution = 0;
    std::int32_t saveQuality = 0;
    std::int32_t tiffCompression = 1;  // a value of the TIFF Compression tag; 1 is none
    std::int32_t duplex = 0;           // job modes 2 and 3 only
    std::int32_t pixelType = 0;
    std::string fileType;  // three letters naming the image format, any letter case
    std::int32_t jobMode = kSingleImage;

    bool operator==(const ScanJobHeader&) const = default;
};

// The header alone. A file type of another length is cut or completed with blanks to three
// bytes: a shorter one would take bytes of the job mode.
void writeScanJobHeader(WireChannel& wire, const ScanJobHeader& header);
// The greeting line of a scan connection, then the header.
void startScanConnection(WireChannel& wire, const ScanJobHeader& header);
// The header as a scan connection's server reads it after the greeting line; the wire's errors
// (a peer that closes, a line too long, a time limit) go to the caller.
ScanJobHeader readScanJobHeader(WireChannel& wire);

}  // namespace norvane::protocol
