/*
 * Runs network operations one at a time on a worker thread. A start marks the session as running
 * and queues the operation for the worker. The worker's end signal comes back to the session's
 * thread, which clears the mark and only then passes the signal on, so a receiver can start the
 * next operation straight from its handler.
 */
#include "client/session/scan_session.h"

#include "client/session/network_limits_store.h"

namespace norvane::client {

ScanSession::ScanSession(QObject* parent) : QObject(parent), worker_(new ScanWorker(control_)) {
    control_.setLimits(LoadNetworkLimits());
    thread_.setObjectName("NorvaneNetwork");
    worker_->moveToThread(&thread_);
    // The worker has no parent, since an object with one cannot change threads; this connection is
    // what deletes it.
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    // The operation counts as running until its end has reached this thread.
    connect(worker_, &ScanWorker::scanEnded, this, [this](const JobOutcome& outcome) {
        running_ = false;
        emit scanEnded(outcome);
    });
    connect(worker_, &ScanWorker::scannerListEnded, this,
            [this](const ScannerListOutcome& outcome) {
                running_ = false;
                emit scannerListEnded(outcome);
            });
    connect(worker_, &ScanWorker::previewEnded, this, [this](const PreviewOutcome& outcome) {
        running_ = false;
        emit previewEnded(outcome);
    });
    thread_.start();
}

ScanSession::~ScanSession() {
    // The order matters: quit() takes effect once the worker is back in its event loop, so the
    // running operation has to be told to end first. The wait keeps `control_`, which the worker
    // holds by reference, alive until the thread is done.
    control_.cancel();
    thread_.quit();
    thread_.wait();
}

bool ScanSession::start(std::function<void(ScanWorker&)> operation) {
    if (running_) {
        return false;
    }
    running_ = true;
    // Done while nothing runs and before the operation is queued, so a cancel that follows this
    // start is not wiped out.
    control_.reset();
    QMetaObject::invokeMethod(
        worker_, [worker = worker_, operation = std::move(operation)] { operation(*worker); },
        Qt::QueuedConnection);
    return true;
}

bool ScanSession::startScan(const ScanJobSettings& settings) {
    // The settings are captured by value because the worker may get to them after the caller's
    // object is gone.
    return start([settings](ScanWorker& worker) { worker.runScan(settings); });
}

bool ScanSession::startScannerListQuery(const QString& serverEntry) {
    return start([serverEntry](ScanWorker& worker) { worker.runScannerListQuery(serverEntry); });
}

bool ScanSession::startPreview(const QString& serverEntry, const QString& scannerName) {
    return start([serverEntry, scannerName](ScanWorker& worker) {
        worker.runPreview(serverEntry, scannerName);
    });
}

}  // namespace norvane::client
