#include "server/connection/connection_entry.h"

#include "common/caught_fault.h"
#include "common/job_folder.h"
#include "common/protocol/greeting.h"

namespace norvane::server {

namespace {

// The entry's own log entries: a failed one must neither skip the end steps nor run them twice.
void logQuietly(const ConnectionServices& services, std::string_view text) noexcept {
    try {
        services.WriteLog(text);
    } catch (...) {
        // The writer reports its own faults; the connection goes on without the entry.
    }
}

}  // namespace

void serveConnection(ByteStream& connection, const ConnectionServices& services) {
    try {
        logQuietly(services, "=========== Start execution ===========");
        const auto temporaryImageFile = jobFolder() / "temp.bmp";
        services.scanner.applyConnectionPresets();
        WireChannel channel(connection);
        channel.setReadTimeout(services.readTimeout);
        const std::string greeting = channel.readLine();
        if (greeting == protocol::kScanGreeting) {
            services.RunScanJob(channel);
        } else {
            const std::int32_t firstCode = channel.readInteger();
            services.RunCommandLoop(channel, firstCode, temporaryImageFile);
        }
    } catch (...) {
        // A failure ends the service at the point where it happened; the client learns nothing
        // more, the administrator finds the reason on standard error, and the steps below run as
        // after a normal end.
        reportCaughtFault("connection ended");
    }
    connection.endOfService();
    try {
        services.scanner.teardown();
    } catch (...) {
        // The connection is closed and its end logged whatever the scanner layer does.
        reportCaughtFault("scanner teardown failed");
    }
    connection.close();
    logQuietly(services, "Disconnected");
}

}  // namespace norvane::server
