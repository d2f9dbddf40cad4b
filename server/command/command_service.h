#pragma once

#include <cstdint>
#include <filesystem>

#include "common/wire.h"
#include "server/command/scan_parameter_block.h"
#include "server/connection/connection_entry.h"
#include "server/scanner/scanner_access.h"

namespace norvane::server {

// Command codes of a command connection, sent as wire integers. Every other code, and 999 as the
// first code of a connection, is unlisted and ends the connection.
enum CommandCode : std::int32_t {
    C_OpenDefaultSource = 1,
    C_Acquire = 10,
    C_State = 11,
    C_CloseSource = 13,
    C_SaveDibToTemp = 16,
    C_SendFile = 20,
    C_ScannersList = 21,
    C_OpenSelectedSource = 22,
    C_Params = 23,
    C_Preview = 24,
    kEndCode = 999,
};

// The command connection: a client operates a source step by step with numbered commands. One
// object serves every connection of the server, one at a time, and keeps the scan parameter
// record between them; everything else (current image, area size) lasts one connection.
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
