#include "server/app/startup.h"

#include "common/caught_fault.h"
#include "server/app/log_switch.h"

namespace norvane::server {

std::string activateServer(ScanServer& server, std::uint16_t port, const std::string& version,
                           std::optional<std::int32_t> logSwitch) {
    std::string failure;
    try {
        server.startListening(port);
        server.log().LogEnabled = logSwitch ? *logSwitch : loadLogSwitch();
        server.WriteStartupReport(version);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    // After the report, so that a note of discovery (no daemon) follows it in the log; a server
    // that serves is announced even when its report could not be written, and serves those who
    // know its address when it cannot be announced. Nothing leaves here: the window's first
    // activation runs it from Qt's event dispatch.
    try {
        server.startAnnouncing();
    } catch (const std::exception& error) {
        if (failure.empty()) {
            failure = error.what();
        }
    }
    return failure;
}

std::vector<std::string> checkScannerSettings(ScanServer& server,
                                              std::optional<std::int32_t> logSwitch) {
    server.log().LogEnabled = logSwitch ? *logSwitch : loadLogSwitch();
    SettingsCheck check = server.checkScannerSettings();
    for (const std::string& note : check.notes) {
        reportFault("settings", note);
    }
    for (const auto* texts : {&check.notes, &check.problems}) {
        for (const std::string& text : *texts) {
            try {
                server.WriteLog(text);
            } catch (const std::exception&) {
                // Standard error has it all the same.
            }
        }
    }
    return std::move(check.problems);
}

EsclTls esclTlsOf(const ServerOptions& options) {
    return {options.esclTls, options.esclTlsCertificate, options.esclTlsKey};
}

HttpSettings httpSettingsOf(const ServerOptions& options) {
    const auto bytes = [](const std::optional<std::uint64_t>& megabytes) {
        return megabytes ? std::optional<std::uint64_t>(*megabytes << 20) : std::nullopt;
    };
    return {options.httpHosts, bytes(options.webStorage), bytes(options.webStoragePerAddress),
            options.webUsers};
}

}  // namespace norvane::server
