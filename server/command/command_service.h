#pragma once

#include <cstdint>
#include <filesystem>

#include "common/protocol/command_code.h"
#include "common/wire.h"
#include "server/command/scan_parameter_block.h"
#include "server/connection/connection_entry.h"
#include "server/scanner/scanner_access.h"

namespace norvane::server {

// The command connection: a client operates a source step by step with numbered commands (see
// common/protocol/command_code.h). Any other code, and the end code as the first code of a
// connection, is unlisted and ends the connection. One object serves every connection of the
// server, one at a time, and keeps the scan parameter record between them; everything else
// (current image, area size) lasts one connection.
class CommandService {
  public:
    CommandService(ScannerAccess& scanner, LogWriter writeLog);

    // Serves commands, starting with `firstCode`, until the end code or a command that ends the
    // connection. Wire, file and log failures are thrown to the caller, which ends the connection.
    void RunCommandLoop(WireChannel& channel, std::int32_t firstCode,
                        const std::filesystem::path& temporaryImageFile);

  private:
    ScannerAccess& scanner_;
    LogWriter WriteLog;
    ScanParameterRecord record_;
};

}  // namespace norvane::server
