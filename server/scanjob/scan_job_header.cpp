/*
 * Fills the job header by consuming the connection in a fixed order, so the reads cannot be
 * reordered without misreading the fields.
 */
#include "server/scanjob/scan_job_header.h"

namespace norvane::server {

ScanJobHeader readScanJobHeader(WireChannel& connection) {
    ScanJobHeader header;
    header.scannerName = connection.readLine();
    header.skipBlank = connection.readInteger();
    header.resolution = connection.readInteger();
    header.saveQuality = connection.readInteger();
    header.tiffCompression = connection.readInteger();
    header.duplex = connection.readInteger();
    header.pixelType = connection.readInteger();
    // Read by length, so the mode integer must follow directly.
    header.fileType = connection.readRawText(kFileTypeLength);
    header.jobMode = connection.readInteger();
    return header;
}

}  // namespace norvane::server
