// The main window's network side: the server and scanner lists, the scan job and its paging
// dialog, progress and cancel. The work itself runs in the session's worker thread.
#include <QDir>
#include <QFile>
#include <QMessageBox>

#include "client/app/add_server_dialog.h"
#include "client/app/main_window.h"
#include "client/app/messages.h"
#include "client/app/paging_dialog.h"
#include "client/app/scanner_sides.h"
#include "client/core/page_files.h"

namespace norvane::client {

namespace {

constexpr const char* kPagePanelPrefix = "Page # ";

// A whole number as the conversion of the job takes it; the message otherwise.
std::optional<std::int32_t> wholeNumber(const QString& text, QString& failure) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok) {
        failure = QString("'%1' is not a valid integer value").arg(text);
        return std::nullopt;
    }
    return value;
}

}  // namespace

void ClientMainWindow::connectSession() {
    ScanWorker* worker = session_->worker();
    connect(worker, &ScanWorker::statusChanged, this, &ClientMainWindow::showJobStatus);
    connect(worker, &ScanWorker::pageNumberShown, this, [this](int page) {
        pagePanel->setText(kPagePanelPrefix + QString::number(page));
        pagePanel->show();
    });
    connect(worker, &ScanWorker::scannerAwaited, this, &ClientMainWindow::showScannerAwaited);
    scanTicker_.setInterval(1000);
    connect(&scanTicker_, &QTimer::timeout, this, &ClientMainWindow::showScanTime);
    // The job waits until the user has closed the message, or the session is cancelled.
    connect(worker, &ScanWorker::folderMissing, this, [this] {
        // Nobody could close the message; the failure reaches standard error all the same.
        if (unattended_) {
            session_->acknowledgeMessage();
            return;
        }
        auto* box =
            new QMessageBox(QMessageBox::NoIcon, main_window::message(messages::kError),
                            main_window::message(messages::kFolderMissing), QMessageBox::Ok, this);
        box->setObjectName("FolderMissingMessage");
        box->setAttribute(Qt::WA_DeleteOnClose);
        connect(box, &QMessageBox::finished, session_, &ScanSession::acknowledgeMessage);
        box->open();
    });
    connect(worker, &ScanWorker::pagingDialogShown, this, [this](bool timed) {
        awaitingPageAnswer_ = false;
        pagingDialog_->showWaiting(timed);
    });
    connect(worker, &ScanWorker::pageCountShown, pagingDialog_, &PagingDialog::showPageCount);
    connect(worker, &ScanWorker::pageAnswerNeeded, this,
            [this](int pagesRequested, bool lastConfirmed) {
                awaitingPageAnswer_ = true;
                pagingDialog_->askForNextPage(lastConfirmed);
                // With nobody to turn the pages, an unattended run scans the page on the glass.
                if (unattended_) {
                    pagesRequested == 0 ? pagingNext() : pagingCancel();
                }
            });
    connect(worker, &ScanWorker::pagingDialogClosed, this, [this](bool timed) {
        awaitingPageAnswer_ = false;
        pagingDialog_->finish(timed);
    });
    connect(worker, &ScanWorker::transferProgressed, this, &ClientMainWindow::showTransferProgress);
    connect(worker, &ScanWorker::pageFileStored, this, [this] { transferProgress->hide(); });
    connect(worker, &ScanWorker::nextJobCountdownShown, this,
            &ClientMainWindow::showNextJobCountdown);
    connect(session_, &ScanSession::scanEnded, this, &ClientMainWindow::scanEnded);
    connect(session_, &ScanSession::scannerListEnded, this, &ClientMainWindow::scannerListEnded);
    connect(session_, &ScanSession::previewEnded, this, &ClientMainWindow::previewEnded);

    connect(pagingDialog_, &PagingDialog::nextClicked, this, &ClientMainWindow::pagingNext);
    connect(pagingDialog_, &PagingDialog::finishClicked, this, &ClientMainWindow::pagingCancel);
    connect(btn_Cancel, &QPushButton::clicked, this, &ClientMainWindow::cancelNetworkOperation);
}

QString ClientMainWindow::statusText(const StatusText& status) const {
    QString text;
    for (const StatusText::Part& part : status.parts) {
        QString shown = part.messageId >= 0
                            ? main_window::message(static_cast<messages::Id>(part.messageId))
                            : QString::fromStdString(part.text);
        // All at once, so that an argument holding "%2" (a folder's name) is shown as it is.
        const auto argument = [&part](std::size_t i) {
            return QString::fromStdString(part.arguments[i]);
        };
        switch (part.arguments.size()) {
            case 0:
                break;
            case 1:
                shown = shown.arg(argument(0));
                break;
            case 2:
                shown = shown.arg(argument(0), argument(1));
                break;
            default:
                shown = shown.arg(argument(0), argument(1), argument(2));
                break;
        }
        text += shown;
    }
    return text;
}

void ClientMainWindow::showJobStatus(const StatusText& status) {
    showStatusOf([this, status] { return statusText(status); }, status.isError);
}

void ClientMainWindow::showMessage(int messageId, bool isError) {
    showStatusOf([messageId] { return main_window::message(messages::Id(messageId)); }, isError);
}

void ClientMainWindow::showNextJobCountdown(int jobsDone, int jobsTotal, int secondsLeft) {
    showStatusOf(
        [=] { return tr("%1 of %2, next in %3 s").arg(jobsDone).arg(jobsTotal).arg(secondsLeft); },
        false);
}

void ClientMainWindow::showTransferProgress(qint64 received, qint64 total) {
    transferProgress->setValue(total > 0 ? static_cast<int>(received * 1000 / total) : 1000);
    const QString format = tr("%1 / %2 KB");
    transferProgress->setFormat(format.arg(received / 1024).arg(total / 1024));
    // Wide enough for the text at its longest for this file, frame and margins included, so
    // that it is never cut or wrapped while the figures grow.
    const QFontMetrics metrics = transferProgress->fontMetrics();
    const QString widest = format.arg(total / 1024).arg(total / 1024);
    transferProgress->setMinimumWidth(metrics.horizontalAdvance(widest) + 2 * metrics.height());
    transferProgress->show();
}

void ClientMainWindow::showScannerAwaited(bool awaiting) {
    scanActivity->setVisible(awaiting);
    scanTime->setVisible(awaiting);
    if (!awaiting) {
        scanTicker_.stop();
        return;
    }
    // The time counts the whole job's scanning spell: a feeder's pages follow each other.
    if (!scanTicker_.isActive()) {
        scanClock_.start();
        scanTicker_.start();
    }
    transferProgress->hide();
    showScanTime();
}

void ClientMainWindow::showScanTime() {
    const qint64 seconds = scanClock_.isValid() ? scanClock_.elapsed() / 1000 : 0;
    scanTime->setText(
        tr("Scanning %1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0')));
}

bool ClientMainWindow::networkOperationRunning() const {
    return session_->running();
}

void ClientMainWindow::setNetworkOperationRunning(Operation operation) {
    operation_ = operation;
    const bool running = operation != Operation::kNone;
    for (QWidget* control :
         {static_cast<QWidget*>(cmb_Server), static_cast<QWidget*>(spd_AddServer),
          static_cast<QWidget*>(spd_DelServer)}) {
        control->setEnabled(!running);
    }
    updateScanEnabled();
}

void ClientMainWindow::updateScanEnabled() {
    // With no scanner listed a scan could only fail: the server opens no device by default.
    const bool usable = operation_ == Operation::kNone && cmb_Scanner->count() > 0;
    btn_Go->setEnabled(usable);
    btn_Preview->setEnabled(usable);
    scanAction->setEnabled(usable);
}

void ClientMainWindow::cancelNetworkOperation() {
    if (networkOperationRunning()) {
        session_->cancel();
    }
}

// Server and scanner lists.

void ClientMainWindow::LoadServerList() {
    if (networkOperationRunning()) {
        return;
    }
    cmb_Server->clear();
    const QStringList stored = servers_.servers();
    cmb_Server->addItems(stored);
    for (const FoundServer& server : foundServers_) {
        appendFoundServerItem(server);
    }
    if (stored.isEmpty()) {
        cmb_Server->setCurrentIndex(-1);
        showMessage(messages::kAddAServer, true);
        return;
    }
    if (const auto recent = servers_.recentServer()) {
        cmb_Server->setCurrentIndex(*recent < stored.size() ? *recent : -1);
    }
    QueryScannerList(AfterListQuery::kSelectLastScanner);
}

void ClientMainWindow::QueryScannerList(AfterListQuery after) {
    showStatusOf(
        [server = cmb_Server->currentText()] {
            return main_window::message(messages::kReceivingScannerList) + server + "...";
        },
        false);
    if (cmb_Server->currentIndex() < 0) {
        cmb_Server->setCurrentIndex(0);
    }
    log_.WriteLog("Traing to receive scanner's list...");
    cmb_Scanner->clear();
    updateScanEnabled();
    afterListQuery_ = after;
    if (session_->startScannerListQuery(selectedServerEntry())) {
        setNetworkOperationRunning(Operation::kList);
    }
}

void ClientMainWindow::scannerListEnded(const ScannerListOutcome& outcome) {
    setNetworkOperationRunning(Operation::kNone);
    switch (outcome.kind) {
        case ScannerListOutcome::kListed:
            for (const std::string& scanner : outcome.scanners) {
                cmb_Scanner->addItem(QString::fromStdString(scanner));
            }
            // What the scanners can do is known to the server, not to its scanner list.
            if (const auto address = parseServerAddress(selectedServerEntry().toStdString())) {
                scannerSides_->ask(QString::fromStdString(address->host), address->port);
            }
            cmb_Scanner->setCurrentIndex(-1);
            showMessage(messages::kReady, false);
            break;
        case ScannerListOutcome::kNoScanners:
            showMessage(messages::kNoDevicesOnServer, true);
            break;
        case ScannerListOutcome::kBusy:
            showMessage(messages::kCannotReachServer, true);
            showMessage(messages::kServerBusy, true);
            break;
        case ScannerListOutcome::kUnreachable:
            showJobStatus(connectionFailureStatus(
                outcome.unreachable, parseServerAddress(selectedServerEntry().toStdString()),
                session_->limits()));
            break;
        case ScannerListOutcome::kCancelled:
            showMessage(messages::kReady, false);
            break;
        case ScannerListOutcome::kStoppedAnswering:
            ShowStatus(main_window::message(messages::kServerStoppedAnswering), true);
            break;
        case ScannerListOutcome::kLost:
            ShowStatus(main_window::message(messages::kConnectionLost), true);
            break;
        case ScannerListOutcome::kBadReply:
            ShowStatus(main_window::message(messages::kInvalidReply), true);
            break;
    }
    updateScanEnabled();
    if (afterListQuery_ == AfterListQuery::kSelectLastScanner) {
        SelectLastScanner();
    } else {
        cmb_Scanner->setCurrentIndex(cmb_Scanner->count() > 0 ? 0 : -1);
    }
    emit scannerListLoaded();
    if (startUpListPending_) {
        startUpListsLoaded();
    }
}

// Without a stored choice the first scanner is selected: servers refuse an empty scanner name
// instead of opening some default device, so a first scan with nothing selected could only fail.
void ClientMainWindow::SelectLastScanner() {
    if (const auto last = servers_.lastScanner()) {
        cmb_Scanner->setCurrentIndex(*last < cmb_Scanner->count() ? *last : -1);
    } else {
        cmb_Scanner->setCurrentIndex(cmb_Scanner->count() > 0 ? 0 : -1);
    }
}

void ClientMainWindow::startUpListsLoaded() {
    if (!startUpListPending_) {
        return;
    }
    startUpListPending_ = false;
    ApplyCommandLine();
}

void ClientMainWindow::cmb_ServerSelect(int index) {
    // A found server is not stored, and neither is the choice of one.
    if (!foundServerSelected()) {
        servers_.setRecentServer(index);
    }
    clearPreview();
    QueryScannerList(AfterListQuery::kSelectFirstScanner);
}

void ClientMainWindow::cmb_ScannerSelect(int index) {
    servers_.setLastScanner(index);
    clearPreview();
}

void ClientMainWindow::spd_AddServerClick() {
    // A found server selected is the one to keep: its address is offered.
    if (foundServerSelected()) {
        addServerDialog_->edt_Server->setText(selectedServerEntry());
    }
    if (addServerDialog_->exec() == QDialog::Accepted) {
        servers_.addServer(addServerDialog_->edt_Server->text());
        // The server just added is the one the user means to use: it is chosen, as a pick of
        // the user's would choose it. Entries have no gaps, so it is the last one.
        servers_.setRecentServer(static_cast<int>(servers_.servers().size()) - 1);
        clearPreview();
    }
    LoadServerList();
}

void ClientMainWindow::spd_DelServerClick() {
    // A found server is not stored: there is nothing to delete.
    if (foundServerSelected()) {
        return;
    }
    QMessageBox question(QMessageBox::Question, main_window::message(messages::kDeletingServer),
                         main_window::message(messages::kDeleteServerQuestion),
                         QMessageBox::Yes | QMessageBox::No, this);
    question.setObjectName("DeleteServerQuestion");
    if (question.exec() != QMessageBox::Yes) {
        return;
    }
    servers_.deleteServer(cmb_Server->currentText());
    LoadServerList();
}

// The scan job.

std::optional<ScanJobSettings> ClientMainWindow::scanSettings(QString& failure) const {
    ScanJobSettings settings;
    settings.serverEntry = selectedServerEntry().toStdString();
    settings.scannerName = cmb_Scanner->currentText().toStdString();
    settings.multiple = cb_Multiple->isChecked();
    settings.oneFile = rb_OneFile->isChecked();
    settings.adf = cb_Adf->isChecked();
    settings.duplex = cb_Duplex->isChecked();
    settings.skipBlank = cb_SkipBlank->isChecked();
    settings.useTimer = cb_UseTimer->isChecked();
    settings.pixelType = cmb_ColorMode->currentIndex();
    settings.fileType = cmb_Format->currentText().left(3).toStdString();
    settings.tiffCompression =
        TiffCompressionCode(cmb_TIFF->currentData().toString().toStdString());
    settings.sortableNames = sortableNames_;
    settings.folder = edt_Folder->text().toStdString();

    const auto resolution = wholeNumber(cmb_Resolution->currentText(), failure);
    const auto quality = resolution ? wholeNumber(edt_Compression->text(), failure) : std::nullopt;
    if (!quality) {
        return std::nullopt;
    }
    settings.resolution = *resolution;
    settings.saveQuality = *quality;
    // Quantity and delay count only where the timer paces the scan.
    if (settings.useTimer && settings.multiple) {
        const auto quantity = wholeNumber(edt_Quantity->text(), failure);
        const auto delay = quantity ? wholeNumber(edt_Delay->text(), failure) : std::nullopt;
        if (!delay) {
            return std::nullopt;
        }
        settings.quantity = *quantity;
        settings.delaySeconds = *delay;
    }
    return settings;
}

void ClientMainWindow::btn_GoClick() {
    if (networkOperationRunning()) {
        return;
    }
    QString failure;
    const auto settings = scanSettings(failure);
    if (!settings) {
        ShowStatus(failure, true);
        emit scanFinished(false, failure);
        return;
    }
    if (cmb_Scanner->count() == 0) {
        // The status says why the list is empty (a server that could not be reached, one with
        // no scanners); a scan started from the command line fails with that.
        if (!statusIsError_) {
            showStatusOf(
                [] { return tr("There is no scanner to scan with: the server lists none"); }, true);
        }
        emit scanFinished(false, statusPanel->text());
        return;
    }

    // The default folder of a first start is made on first use, not merely by looking at it.
    if (edt_Folder->text() == defaultScanFolder()) {
        QDir().mkpath(edt_Folder->text());
    }
    if (session_->startScan(*settings)) {
        setNetworkOperationRunning(Operation::kScan);
        // Nothing of the previous scan stays in view: its page number, its stored files.
        pagePanel->clear();
        pagePanel->hide();
        showStoredFiles({});
        btn_Cancel->show();
    }
}

void ClientMainWindow::scanEnded(const JobOutcome& outcome) {
    awaitingPageAnswer_ = false;
    pagingDialog_->hide();
    transferProgress->hide();
    showScannerAwaited(false);
    btn_Cancel->hide();
    // The page number belongs to the job that ended.
    pagePanel->clear();
    pagePanel->hide();
    setNetworkOperationRunning(Operation::kNone);
    QStringList files;
    for (const std::string& name : outcome.storedFiles) {
        files << QFile::decodeName(QByteArray::fromStdString(name));
    }
    showStoredFiles(files);
    // A failure after some files were stored stays the last word in the status panel.
    if (outcome.failure) {
        showJobStatus(*outcome.failure);
    }
    const bool stored = !outcome.failure && !outcome.cancelled && outcome.filesStored > 0;
    emit scanFinished(stored, outcome.failure ? statusText(*outcome.failure) : QString());
}

void ClientMainWindow::pagingNext() {
    if (!awaitingPageAnswer_) {
        return;
    }
    awaitingPageAnswer_ = false;
    // "Finish" stays usable while the server scans: it then calls the whole job off.
    pagingDialog_->answered(true);
    session_->answerPage(true);
}

void ClientMainWindow::pagingCancel() {
    if (awaitingPageAnswer_) {
        awaitingPageAnswer_ = false;
        pagingDialog_->answered(false);
        session_->answerPage(false);
        return;
    }
    cancelNetworkOperation();
}

}  // namespace norvane::client
