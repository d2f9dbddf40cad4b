/*
 * Puts together the parts a ScanServer runs on: the SANE scanner behind one lock, the published
 * scanner over it, the document stage and the handlers of scan jobs and commands. The order in the
 * factory matters, as later parts hold references to earlier ones. The program also serves as its
 * own helper: it is started again with an option as its first argument, and `serveAsListingHelper`
 * and `serveAsOcrWorker` recognise these starts.
 */
#include "server/shell/production_parts.h"

#include <cstdio>

#include "server/command/command_service.h"
#include "server/documents/ocr_languages.h"
#include "server/documents/ocr_worker.h"
#include "server/sane/device_list_helper.h"
#include "server/sane/sane_scanner.h"
#include "server/scanjob/scan_job.h"
#include "server/scanner/published_scanner.h"
#include "server/scanner/serialized_scanner.h"

namespace norvane::server {

ScanServer::PartsFactory productionParts(
    const ConnectionLimits& limits, std::optional<std::filesystem::path> listingHelper,
    std::shared_ptr<const settings::ScannerBook> scannerSettings) {
    // The limits come by reference and the factory may run later, so the page wait is copied into
    // it.
    return [pageWait = limits.pageWait, listingHelper, scannerSettings](
               LogWriter writeLog, ScanServer::ErrorReporter reportError) {
        ServerParts parts;
        parts.scannerSettings = scannerSettings;
        // Without a helper program there is no document stage, and devices are listed without a
        // separate process.
        if (listingHelper) {
            parts.documents = serverDocumentStage(*listingHelper);
        }
        // Connections and the device-list refresher share SANE through one lock.
        auto sane = std::make_unique<SaneScanner>(std::move(reportError), scannerSettings);
        std::unique_ptr<SerializedScanner> serialized;
        if (listingHelper) {
            // Shared because a std::function must be copyable; every listing goes through this one
            // helper object.
            auto helper = std::make_shared<DeviceListHelper>(
                std::vector<std::string>{listingHelper->string(), std::string(kListDevicesOption)});
            serialized = std::make_unique<SerializedScanner>(
                std::move(sane),
                [helper](std::stop_token stop) { return helper->listDevices(stop); });
        } else {
            serialized = std::make_unique<SerializedScanner>(std::move(sane));
        }
        // Bound before the move below, after which `serialized` is null. The object itself stays
        // where it is, so the reference holds as long as `parts.scanner` does.
        parts.listDevices = [&list = *serialized] { return list.currentSources(); };
        parts.scanner = std::move(serialized);
        parts.norvaneScanner =
            std::make_shared<PublishedScanner>(*parts.scanner, scannerSettings, writeLog);
        // Both handlers below keep this reference, so `norvaneScanner` must outlive them; they do
        // not share its ownership.
        ScannerAccess& scanner = *parts.norvaneScanner;
        parts.RunScanJob = [&scanner, pageWait,
                            services = ScanJobServices{parts.documents, writeLog}](
                               WireChannel& connection, const JobCopies& copies) {
            RunScanJob(connection, scanner, pageWait, services, copies);
        };
        // The last use of `writeLog`, hence the move; the parts above took copies.
        auto commands = std::make_shared<CommandService>(scanner, std::move(writeLog));
        parts.RunCommandLoop = [commands](WireChannel& channel, std::int32_t firstCode,
                                          const std::filesystem::path& temporaryImageFile) {
            commands->RunCommandLoop(channel, firstCode, temporaryImageFile);
        };
        return parts;
    };
}

std::shared_ptr<DocumentStage> serverDocumentStage(const std::filesystem::path& program) {
    DocumentStageSettings settings;
    settings.languages = installedOcrLanguages(ocrDataFolder());
    settings.scriptDetection = scriptDetectionInstalled(ocrDataFolder());
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A sanitizer's runtime maps more memory than a worker's limit allows: the workers of the
    // check builds run without one.
    settings.limits.memoryBytes = 0;
#endif
    // The limits go into the workers' command line as well as the stage's settings, so they must
    // be final by now.
    return std::make_shared<DocumentStage>(
        OcrWorker::workerCommand(program.string(), settings.limits), settings);
}

std::optional<int> serveAsListingHelper(int argc, char* argv[]) {
    // Nothing returned means that this start is not a helper's and the caller goes on; a number is
    // the helper's result. The option has to stand alone here, while the OCR worker takes further
    // arguments after its own.
    if (argc != 2 || argv[1] != kListDevicesOption) {
        return std::nullopt;
    }
    return serveSaneDeviceLists(stdin, stdout);
}

std::optional<int> serveAsOcrWorker(int argc, char* argv[]) {
    if (argc < 2 || argv[1] != kOcrWorkerOption) {
        return std::nullopt;
    }
    // With the option alone, argc is 2 and the range is empty.
    return runOcrWorker(std::vector<std::string_view>(argv + 2, argv + argc));
}

ServerParts makeProductionParts(LogWriter writeLog, ScanServer::ErrorReporter reportError) {
    return productionParts(ConnectionLimits{})(std::move(writeLog), std::move(reportError));
}

}  // namespace norvane::server
