#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/app/server_options.h"
#include "server/shell/scan_server.h"

namespace norvane::server {

// The server's first activation: start the listener, load the logging switch (`logSwitch` when
// given, else the user settings' "Log"), write the start-up report. A failure ends the sequence at
// that step; its message is returned (empty when all went well) for the caller to show. A server
// that listens is then announced on the local network, when that was asked for.
std::string activateServer(ScanServer& server, std::uint16_t port, const std::string& version,
                           std::optional<std::int32_t> logSwitch = std::nullopt);

// Before the server serves: its [scanner] settings held to the devices it has
// (ScanServer::checkScannerSettings), with the activity log switch loaded as activateServer loads
// it, so that each problem and each note reaches the activity log as well; the notes go to
// standard error too. The problems, each naming its file and line; empty when the settings fit.
std::vector<std::string> checkScannerSettings(ScanServer& server,
                                              std::optional<std::int32_t> logSwitch);

// How eSCL is offered over HTTPS, as the options say.
EsclTls esclTlsOf(const ServerOptions& options);

// The HTTP side's names and the web page's storage, as the options give them.
HttpSettings httpSettingsOf(const ServerOptions& options);

}  // namespace norvane::server
