#include "server/command/scan_parameter_block.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace norvane::server {

namespace {

using protocol::fixedPointLength;

// A setting's value as its log entry shows it.
std::string settingText(std::int32_t value) {
    return std::to_string(value);
}
// The float widens to double here, so 0.1 is logged as 0.100000001490116.
std::string settingText(float resolution) {
    return formatGeneral(resolution);
}

}  // namespace

void ScanParameterRecord::overwrite(std::span<const std::byte> block) {
    const std::size_t count = std::min(block.size(), bytes_.size());
    std::copy_n(block.begin(), count, bytes_.begin());
}

protocol::ScanParameters ScanParameterRecord::fields() const {
    return protocol::decodeScanParameters(bytes_);
}

std::string formatGeneral(double value) {
    if (std::isnan(value)) {
        return "NAN";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-INF" : "INF";
    }
    if (value == 0) {
        return "0";  // also for -0
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.15G", value);
    std::string general(text);
    // printf writes the exponent with a sign and at least two digits ("1E+20", "1E-05"); the log
    // has always shown it bare ("1E20", "1E-5").
    const auto exponentAt = general.find('E');
    if (exponentAt != std::string::npos) {
        // Parsing the exponent and printing it again drops the plus sign and the leading zeros.
        const int exponent = std::stoi(general.substr(exponentAt + 1));
        general = general.substr(0, exponentAt + 1) + std::to_string(exponent);
    }
    return general;
}

std::optional<AreaSize> RunParamsExchange(WireChannel& channel, ScannerAccess& scanner,
                                          const LogWriter& WriteLog, ScanParameterRecord& record) {
    record.overwrite(channel.readBlock(protocol::kScanParameterBlockSize));
    const protocol::ScanParameters p = record.fields();

    // Each setting goes to the source and then to the log, in this order.
    const auto apply = [&](std::string_view label, auto value, auto setter) {
        (scanner.*setter)(value);
        WriteLog(std::string(label) + "\t" + settingText(value));
    };
    apply("Feeder: ", p.feeder, &ScannerAccess::setFeeder);
    apply("MultiTransfer: ", p.multiTransfer, &ScannerAccess::setMultiTransfer);
    apply("Duplex: ", p.duplex, &ScannerAccess::setDuplex);
    apply("Pixeltype: ", p.pixelType, &ScannerAccess::setPixelType);
    apply("Resolution: ", p.resolution, &ScannerAccess::setResolution);
    apply("Contrast: ", p.contrast, &ScannerAccess::setContrast);
    apply("Brightness: ", p.brightness, &ScannerAccess::setBrightness);
    apply("XferCount: ", p.transferCount, &ScannerAccess::setTransferCount);
    apply("AutoScan: ", p.autoScan, &ScannerAccess::setAutoScan);
    apply("PaperSize: ", p.paperSize, &ScannerAccess::setPaperSize);
    scanner.setScanArea(p.left, p.top, p.right, p.bottom);

    if (p.feeder != 0 && !scanner.feederLoaded()) {
        channel.writeInteger(0);
        WriteLog("Feeder is not loaded...");
        return std::nullopt;
    }
    channel.writeInteger(1);

    const double physicalWidth = scanner.readCapability(kCapPhysicalWidth);
    const double physicalHeight = scanner.readCapability(kCapPhysicalHeight);
    AreaSize area;
    // Only the far edges are checked: an area reaching past the surface becomes the surface.
    if (p.bottom > physicalHeight || p.right > physicalWidth) {
        scanner.setScanArea(0, 0, physicalWidth, physicalHeight);
        area = {physicalWidth, physicalHeight};
    } else {
        area = {static_cast<double>(p.right) - p.left, static_cast<double>(p.bottom) - p.top};
    }
    channel.writeInteger(fixedPointLength(area.width));
    channel.writeInteger(fixedPointLength(area.height));
    return area;
}

}  // namespace norvane::server
