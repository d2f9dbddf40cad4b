#include "server/connection/connection_entry.h"

#include "common/temp_folder.h"

namespace norvane::server {

void IdTCPServerExecute(ByteStream& connection, const ConnectionServices& services) {
    services.WriteLog("=========== Start execution ===========");
    try {
        const auto temporaryImageFile = temporaryFolder() / "temp.bmp";
        services.scanner.applyConnectionPresets();
        WireChannel channel(connection);
        const std::string greeting = channel.readLine();
        if (greeting == kScanGreeting) {
            services.RunScanJob(channel);
        } else {
            const std::int32_t firstCode = channel.readInteger();
            services.RunCommandLoop(channel, firstCode, temporaryImageFile);
        }
    } catch (...) {
        // A failure ends the service at the point where it happened; it is reported to nobody,
        // and the steps below run as after a normal end.
    }
    services.scanner.teardown();
    connection.close();
    services.WriteLog("Disconnected");
}

}  // namespace norvane::server
