#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "common/byte_stream.h"
#include "common/wire.h"
#include "server/scanner/scanner_access.h"

namespace norvane::server {

using LogWriter = std::function<void(std::string_view)>;

// What a connection is handed over to once its greeting line is read.
struct ConnectionServices {
    ScannerAccess& scanner;
    // Expected not to throw: a log that cannot be written must not cost a client its job.
    LogWriter WriteLog;
    // A scan connection: the greeting line was protocol::kScanGreeting.
    std::function<void(WireChannel&)> RunScanJob;
    // A command connection: any other greeting line. Gets the first command code and the
    // connection's temporary image file.
    std::function<void(WireChannel&, std::int32_t firstCode,
                       const std::filesystem::path& temporaryImageFile)>
        RunCommandLoop;
    // The time limit of each wire item read from the client; nothing waits without limit.
    std::optional<std::chrono::milliseconds> readTimeout;
};

// Serves one accepted connection from its first byte to its end. Whatever ends the service (its
// normal end, or a failure of any read, write or file operation), the end-of-connection steps run
// exactly once: scanner teardown, close, "Disconnected". The stream is told when the service is
// over, before these steps, so that a client coming back at once is not taken for a second one.
void serveConnection(ByteStream& connection, const ConnectionServices& services);

}  // namespace norvane::server
