#pragma once

#include <QObject>
#include <QThread>
#include <functional>

#include "client/core/job_control.h"
#include "client/session/scan_worker.h"
#include "client/session/session_types.h"

namespace norvane::client {

// The client's one network operation at a time: a scan or a scanner-list query runs on the
// session's worker thread while the interface stays responsive. The worker's signals are
// delivered on the thread that owns the session.
class ScanSession : public QObject {
    Q_OBJECT
  public:
    // Takes the time limits of the network operations from the settings store.
    explicit ScanSession(QObject* parent = nullptr);
    // Cancels what runs and waits for the worker thread to end.
    ~ScanSession() override;

    bool running() const { return running_; }

    // Each starts only when nothing runs; returns whether it started.
    bool startScan(const ScanJobSettings& settings);
    bool startScannerListQuery(const QString& serverEntry);
    bool startPreview(const QString& serverEntry, const QString& scannerName);

    // Any time: ends the running operation as soon as it can (connection closed, partial page
    // file removed).
    void cancel() { control_.cancel(); }
    // The paging dialog's "Next" (true) or "Cancel" (false).
    void answerPage(bool nextPage) { control_.answerPage(nextPage); }
    // The user has seen the message the operation waits on (ScanWorker::folderMissing).
    void acknowledgeMessage() { control_.acknowledge(); }
    // The time limits the operations hold the server to.
    const NetworkLimits& limits() const { return control_.limits(); }

    ScanWorker* worker() const { return worker_; }

  signals:
    void scanEnded(const norvane::client::JobOutcome& outcome);
    void scannerListEnded(const norvane::client::ScannerListOutcome& outcome);
    void previewEnded(const norvane::client::PreviewOutcome& outcome);

  private:
    // Runs `operation` on the worker thread when nothing runs; returns whether it started.
    bool start(std::function<void(ScanWorker&)> operation);

    JobControl control_;
    QThread thread_;
    ScanWorker* worker_;
    bool running_ = false;
};

}  // namespace norvane::client
