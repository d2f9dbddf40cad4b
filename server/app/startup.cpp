#include "server/app/startup.h"

#include "server/app/log_switch.h"

namespace norvane::server {

std::string activateServer(ScanServer& server, std::uint16_t port, const std::string& version) {
    try {
        server.startListening(port);
        server.log().LogEnabled = loadLogSwitch();
        server.WriteStartupReport(version);
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

}  // namespace norvane::server
