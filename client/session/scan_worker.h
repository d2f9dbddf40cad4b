#pragma once

#include <QObject>
#include <QString>

#include "client/core/job_control.h"
#include "client/core/job_observer.h"
#include "client/session/session_types.h"

namespace norvane::client {

// Runs the network operations of the client on its own thread and reports through signals, which
// reach the interface thread queued. The paging dialog's answers and the user's cancel arrive
// through the shared JobControl.
class ScanWorker : public QObject, private JobObserver, private PagePacer {
    Q_OBJECT
  public:
    explicit ScanWorker(JobControl& control) : control_(control) {}

  public slots:
    void runScan(const norvane::client::ScanJobSettings& settings);
    void runScannerListQuery(const QString& serverEntry);
    void runPreview(const QString& serverEntry, const QString& scannerName);

  signals:
    void statusChanged(const norvane::client::StatusText& status);
    void pageNumberShown(int page);
    // The job goes on once the message is acknowledged (ScanSession::acknowledgeMessage) or the
    // operation is cancelled.
    void folderMissing();
    void pagingDialogShown(bool timed);
    void pageCountShown(int pageCount);
    // The paging dialog is to ask the user for "Next" or "Cancel"; `lastConfirmed`: the server
    // reported the last page scanned, so "Next" makes sense.
    void pageAnswerNeeded(int pagesRequested, bool lastConfirmed);
    void pagingDialogClosed(bool timed);
    // The device scans: the job waits for what the server sends once it has (see
    // JobObserver::awaitingScanner).
    void scannerAwaited(bool awaiting);
    void transferProgressed(qint64 received, qint64 total);
    void pageFileStored(const QString& name);
    // Timed repetition: `jobsDone` of `jobsTotal` ran, the next starts in `secondsLeft` s.
    void nextJobCountdownShown(int jobsDone, int jobsTotal, int secondsLeft);
    void scanEnded(const norvane::client::JobOutcome& outcome);
    void scannerListEnded(const norvane::client::ScannerListOutcome& outcome);
    void previewEnded(const norvane::client::PreviewOutcome& outcome);

  private:
    void showStatus(const StatusText& status) override { emit statusChanged(status); }
    void showPageNumber(std::int32_t page) override { emit pageNumberShown(page); }
    void reportMissingFolder() override;
    void pagingStarted(bool timed) override { emit pagingDialogShown(timed); }
    void pageRequested(std::int32_t pageCount) override { emit pageCountShown(pageCount); }
    void pagingEnded(bool timed) override { emit pagingDialogClosed(timed); }
    void awaitingScanner(bool awaiting) override { emit scannerAwaited(awaiting); }
    void transferProgress(std::int64_t received, std::int64_t total) override;
    void fileStored(const std::string& name) override {
        emit pageFileStored(QString::fromStdString(name));
    }
    void nextJobCountdown(std::int32_t jobsDone, std::int32_t jobsTotal,
                          std::int32_t secondsLeft) override {
        emit nextJobCountdownShown(jobsDone, jobsTotal, secondsLeft);
    }
    bool nextPage(std::int32_t pagesRequested, bool lastConfirmed) override;

    JobControl& control_;
    int reportedPerMille_ = -1;
};

}  // namespace norvane::client
