#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "server/shell/scan_server.h"

namespace norvane::server {

// The SANE scanner layer and the real services of a connection, with the default limits.
ServerParts makeProductionParts(LogWriter writeLog, ScanServer::ErrorReporter reportError);

// The same, with the flatbed page wait of `limits`. With `listingHelper` (the server program
// itself), devices are enumerated by that program in a process of its own (see
// device_list_helper.h), so no connection waits for an enumeration, and the document stage's
// text recognition workers are that program too (serverDocumentStage). With `scannerSettings`,
// the SANE layer holds each device to its `sane.` settings, and Norvane connections see the
// scanners as the settings name and hide them (PublishedScanner).
ScanServer::PartsFactory productionParts(
    const ConnectionLimits& limits,
    std::optional<std::filesystem::path> listingHelper = std::nullopt,
    std::shared_ptr<const settings::ScannerBook> scannerSettings = nullptr);

// The server's document stage: two recognition workers and one for script detection, each the
// server program `program` run again (started when a page first needs one, and kept), in the
// languages whose recognition data is installed.
std::shared_ptr<DocumentStage> serverDocumentStage(const std::filesystem::path& program);

// The other side of `listingHelper`: when the command line is the one the server runs its helper
// with, serves device lists on standard input and output until the input ends and returns the
// exit code; otherwise nothing, and the program goes on as a server.
std::optional<int> serveAsListingHelper(int argc, char* argv[]);

// The same for the text recognition workers the document stage starts from the server program
// (see ocr_worker.h): serves recognition requests until the input ends and returns the exit code.
std::optional<int> serveAsOcrWorker(int argc, char* argv[]);

}  // namespace norvane::server
