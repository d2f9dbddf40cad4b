#include "client/session/scan_worker.h"

#include "client/session/date_time_text.h"

namespace norvane::client {

namespace {

constexpr int kProgressSteps = 1000;

}  // namespace

void ScanWorker::runScan(const ScanJobSettings& settings) {
    const JobOutcome outcome =
        client::runScan(settings, *this, *this, control_, [] { return localDateTimeText(); });
    emit scanEnded(outcome);
}

void ScanWorker::runScannerListQuery(const QString& serverEntry) {
    emit scannerListEnded(QueryScannerList(serverEntry.toStdString(), control_));
}

void ScanWorker::runPreview(const QString& serverEntry, const QString& scannerName) {
    emit previewEnded(fetchPreview(serverEntry.toStdString(), scannerName.toStdString(), control_));
}

void ScanWorker::transferProgress(std::int64_t received, std::int64_t total) {
    // A report per thousandth of the file at most: the bar cannot show more, and the interface
    // thread is not to be flooded by a fast transfer.
    const int perMille = total > 0 ? static_cast<int>(received * kProgressSteps / total) : 0;
    if (received == 0 || received == total || perMille != reportedPerMille_) {
        reportedPerMille_ = perMille;
        emit transferProgressed(received, total);
    }
}

void ScanWorker::reportMissingFolder() {
    emit folderMissing();
    control_.awaitAcknowledgement();
}

bool ScanWorker::nextPage(std::int32_t pagesRequested, bool lastConfirmed) {
    emit pageAnswerNeeded(pagesRequested, lastConfirmed);
    return control_.awaitPageAnswer();
}

}  // namespace norvane::client
