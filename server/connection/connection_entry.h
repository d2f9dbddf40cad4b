#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "common/byte_stream.h"
#include "common/wire.h"
#include "server/scanner/scanner_access.h"

namespace norvane::server {

using LogWriter = std::function<void(std::string_view)>;

// What a connection is handed over to once its greeting line is read.
struct ConnectionServices {
    ScannerAccess& scanner;
    LogWriter WriteLog;
    // A scan connection: the greeting line was "Norvane".
    std::function<void(WireChannel&)> RunScanJob;
    // A command connection: any other greeting line. Gets the first command code and the
    // connection's temporary image file.
    std::function<void(WireChannel&, std::int32_t firstCode,
                       const std::filesystem::path& temporaryImageFile)>
        RunCommandLoop;
};

inline constexpr std::string_view kScanGreeting = "Norvane";

// Serves one accepted connection from its first byte to its end. Whatever ends the service (its
// normal end, or a failure of any read, write or file operation), the end-of-connection steps run
// exactly once: scanner teardown, close, "Disconnected".
void IdTCPServerExecute(ByteStream& connection, const ConnectionServices& services);

}  // namespace norvane::server
