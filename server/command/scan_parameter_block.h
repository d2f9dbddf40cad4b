#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "common/protocol/scan_parameter_block.h"
#include "common/wire.h"
#include "server/connection/connection_entry.h"
#include "server/scanner/scanner_access.h"

namespace norvane::server {

// The record that C_Params sets (common/protocol/scan_parameter_block.h), all zero at start. It
// belongs to the server and outlives connections, so a client may send only the leading part of
// it.
class ScanParameterRecord {
  public:
    // Copies `block` over the start of the record; bytes past the record's end are ignored.
    void overwrite(std::span<const std::byte> block);
    protocol::ScanParameters fields() const;

  private:
    protocol::ScanParameterBytes bytes_{};
};

// Width and height of the area the source will scan, in the source's unit of length.
struct AreaSize {
    double width = 0;
    double height = 0;
};

// A number as the resolution log entry shows it: general format, up to 15 significant digits,
// the decimal separator of the current C locale, exponents written as "E20" and "E-5".
std::string formatGeneral(double value);

// The C_Params exchange after its command code: reads the block into `record`, applies every
// setting to the open source with its log entry, checks the feeder and replies. Returns the new
// area size, or nothing when the feeder check failed.
std::optional<AreaSize> RunParamsExchange(WireChannel& channel, ScannerAccess& scanner,
                                          const LogWriter& WriteLog, ScanParameterRecord& record);

}  // namespace norvane::server
