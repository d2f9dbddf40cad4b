/*
 * Writes and reads the settings that open a scan connection as untagged values whose place in the
 * sequence is their only identity, so writer and reader must change together: a field moved on one
 * side alone shifts what the other side reads after it.
 */
#include "common/protocol/scan_job_header.h"

#include "common/protocol/greeting.h"

namespace norvane::protocol {

void writeScanJobHeader(WireChannel& wire, const ScanJobHeader& header) {
    wire.writeLine(header.scannerName);
    wire.writeInteger(header.skipBlank);
    wire.writeInteger(header.resolution);
    wire.writeInteger(header.saveQuality);
    wire.writeInteger(header.tiffCompression);
    wire.writeInteger(header.duplex);
    wire.writeInteger(header.pixelType);
    // Cuts first, then pads: "jpeg" goes out as "jpe", and "ab" as "ab" with one blank.
    std::string fileType = header.fileType.substr(0, kFileTypeLength);
    fileType.resize(kFileTypeLength, ' ');
    wire.writeRawText(fileType);
    wire.writeInteger(header.jobMode);
}

void startScanConnection(WireChannel& wire, const ScanJobHeader& header) {
    wire.writeLine(kScanGreeting);
    writeScanJobHeader(wire, header);
}

ScanJobHeader readScanJobHeader(WireChannel& wire) {
    ScanJobHeader header;
    header.scannerName = wire.readLine();
    header.skipBlank = wire.readInteger();
    header.resolution = wire.readInteger();
    header.saveQuality = wire.readInteger();
    header.tiffCompression = wire.readInteger();
    header.duplex = wire.readInteger();
    header.pixelType = wire.readInteger();
    header.fileType = wire.readRawText(kFileTypeLength);
    header.jobMode = wire.readInteger();
    return header;
}

}  // namespace norvane::protocol
