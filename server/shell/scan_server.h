#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/activity_log.h"
#include "common/tcp_listener.h"
#include "server/connection/connection_entry.h"

namespace norvane::server {

inline constexpr std::uint16_t kDefaultPort = 8900;

// The scanner layer of the server and the services a connection is handed over to.
struct ServerParts {
    std::unique_ptr<ScannerAccess> scanner;
    std::function<void(WireChannel&)> RunScanJob;
    std::function<void(WireChannel&, std::int32_t, const std::filesystem::path&)> RunCommandLoop;
};

// The scan server without its window: the activity log with its switch, the listener and what
// each connection is served with. The window program and the headless mode both drive this.
class ScanServer {
  public:
    // `makeParts` gets the server's WriteLog and its error reporter ("Unable to scan." and the
    // like), which writes to the activity log and, when asked, to standard error.
    using ErrorReporter = std::function<void(const std::string&)>;
    using PartsFactory = std::function<ServerParts(LogWriter, ErrorReporter)>;

    ScanServer(const PartsFactory& makeParts, bool errorsToStandardError);
    ~ScanServer();

    // Binds the port and starts serving; throws ListenError.
    void startListening(std::uint16_t port);
    // Stops accepting, cuts the connection in service and waits for its worker.
    void stopListening();
    std::uint16_t port() const { return listener_.port(); }
    bool listening() const { return listener_.active(); }

    ServerActivityLog& log() { return log_; }
    void WriteLog(std::string_view text) { log_.WriteLog(text); }
    // "Server started", the system report and "Server version: " + version. Throws
    // ActivityLogError when an entry cannot be written; the rest of the report is then skipped.
    void WriteStartupReport(const std::string& version);

  private:
    void reportError(const std::string& text);

    ServerActivityLog log_;
    bool errorsToStandardError_;
    ServerParts parts_;
    TcpListener listener_;
};

}  // namespace norvane::server
