#include "client/core/scan_job_header.h"

namespace norvane::client {

namespace {

constexpr std::size_t kFileTypeLength = 3;

}  // namespace

void startScanConnection(WireChannel& wire, const ScanJobHeader& header) {
    wire.writeLine("Norvane");
    wire.writeLine(header.scannerName);
    wire.writeInteger(header.skipBlank);
    wire.writeInteger(header.resolution);
    wire.writeInteger(header.saveQuality);
    wire.writeInteger(header.tiffCompression);
    wire.writeInteger(header.duplex);
    wire.writeInteger(header.pixelType);
    // The server reads exactly three bytes: a shorter type would take bytes of the job mode.
    std::string fileType = header.fileType.substr(0, kFileTypeLength);
    fileType.resize(kFileTypeLength, ' ');
    wire.writeRawText(fileType);
    wire.writeInteger(header.jobMode);
}

}  // namespace norvane::client
