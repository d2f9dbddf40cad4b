/*
 * Turns a list of scanner names into the counted, dot-terminated reply and back, the reader
 * checking the server's numbers against its bounds as it goes.
 */
#include "common/protocol/scanner_list.h"

#include "common/wire_error.h"

namespace norvane::protocol {

void writeScannerList(WireChannel& wire, const std::vector<std::string>& names) {
    std::vector<std::string> lines{""};
    lines.insert(lines.end(), names.begin(), names.end());
    // The empty first line counts too: two names are announced as 3.
    wire.writeInteger(static_cast<std::int32_t>(lines.size()));
    wire.writeDotTerminatedList(lines);
}

std::vector<std::string> readScannerList(WireChannel& wire, const ScannerListBounds& bounds) {
    const std::int32_t count = wire.readInteger();
    std::vector<std::string> names;
    if (count < 2) {
        return names;
    }
    // Taking off the empty line, a count of 4 announces 3 names. The check comes before any line
    // is read.
    if (count - 1 > bounds.maxNames) {
        throw ProtocolLimitError("The server announced " + std::to_string(count - 1) + " scanners");
    }
    std::size_t bytes = wire.readLine().size();
    for (std::int32_t i = 1; i < count; ++i) {
        std::string line = wire.readLine();
        bytes += line.size();
        // The list form doubles a leading dot, so that no name reads as the list's end.
        names.push_back(line.starts_with('.') ? line.substr(1) : std::move(line));
        // Checked after each line, so an overlong list is given up at the line that passes the
        // bound.
        if (bytes > bounds.maxBytes) {
            throw ProtocolLimitError("The server's scanner list is too long");
        }
    }
    return names;
}

}  // namespace norvane::protocol
