#include "server/shell/scan_server.h"

#include <iostream>

#include "server/shell/system_report.h"

namespace norvane::server {

ScanServer::ScanServer(const PartsFactory& makeParts, bool errorsToStandardError)
    : errorsToStandardError_(errorsToStandardError),
      parts_(makeParts([this](std::string_view text) { log_.WriteLog(text); },
                       [this](const std::string& text) { reportError(text); })),
      listener_([this](TcpStream& connection) {
          const ConnectionServices services{*parts_.scanner,
                                            [this](std::string_view text) { log_.WriteLog(text); },
                                            parts_.RunScanJob, parts_.RunCommandLoop};
          IdTCPServerExecute(connection, services);
      }) {}

ScanServer::~ScanServer() {
    stopListening();
}

void ScanServer::startListening(std::uint16_t port) {
    listener_.start(port);
}

void ScanServer::stopListening() {
    listener_.stop();
}

void ScanServer::WriteStartupReport(const std::string& version) {
    log_.WriteLog("Server started");
    WriteSystemReport([this](std::string_view text) { log_.WriteLog(text); });
    log_.WriteLog("Server version: " + version);
}

void ScanServer::reportError(const std::string& text) {
    if (errorsToStandardError_) {
        std::cerr << text << std::endl;
    }
    log_.WriteLog(text);
}

}  // namespace norvane::server
