// What a scan and a preview leave in the main window: the stored files with ways to open them,
// a desktop notification when the user looks elsewhere, and the preview picture.
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QStandardPaths>
#include <QUrl>

#include "client/app/document_view.h"
#include "client/app/main_window.h"
#include "client/app/messages.h"

namespace norvane::client {

// Tries pictures, documents and home in that order and takes the first that has a path.
// SaveSettings compares the folder box's text with this result, so both must keep the same native
// separators.
QString ClientMainWindow::defaultScanFolder() {
    for (const auto location : {QStandardPaths::PicturesLocation, QStandardPaths::DocumentsLocation,
                                QStandardPaths::HomeLocation}) {
        const QString folder = QStandardPaths::writableLocation(location);
        if (!folder.isEmpty()) {
            return QDir::toNativeSeparators(folder);
        }
    }
    return QDir::toNativeSeparators(QDir::homePath());
}

// Replaces the stored list even when the new one is empty, so the open and edit handlers never act
// on an earlier scan's files. An empty list leaves the status text alone. Otherwise the last file
// stands for the scan: its name and folder appear in the status and tooltips.
void ClientMainWindow::showStoredFiles(const QStringList& files) {
    storedFiles_ = files;
    if (files.isEmpty()) {
        btn_OpenFile->hide();
        btn_OpenFolder->hide();
        btn_EditPages->hide();
        return;
    }
    const QString folder = QDir::toNativeSeparators(QFileInfo(files.constLast()).absolutePath());
    const QString name = QFileInfo(files.constLast()).fileName();
    const int count = static_cast<int>(files.size());
    // Captures copies, so the text can still be built after this method returns, with tr() using
    // the language active at that moment. The notification below reuses it.
    const auto text = [count, name, folder] {
        // Both values go into one arg() call, so a "%1" or "%2" inside a file name is not taken
        // for a placeholder.
        return count == 1 ? tr("Stored %1 in %2").arg(name, folder)
                          : tr("Stored %1 files, the last %2, in %3").arg(count).arg(name, folder);
    };
    showStatusOf(text, false);
    btn_OpenFile->show();
    btn_OpenFolder->show();
    btn_EditPages->show();
    btn_OpenFile->setToolTip(QDir::toNativeSeparators(files.constLast()));
    btn_OpenFolder->setToolTip(folder);
    // Someone who went on with other work while the scan ran learns it is done.
    if (!isActiveWindow() && notifier_) {
        notifier_(tr("Scan finished"), text());
    }
}

void ClientMainWindow::openStoredFile() {
    // constLast() requires a non-empty list.
    if (!storedFiles_.isEmpty()) {
        openInDesktop(storedFiles_.constLast());
    }
}

void ClientMainWindow::openStoredFolder() {
    if (!storedFiles_.isEmpty()) {
        openInDesktop(QFileInfo(storedFiles_.constLast()).absolutePath());
    }
}

// Takes a path with Qt's separators. Native ones are made only for the message, and opener_ must
// be set, as it is called without a test.
void ClientMainWindow::openInDesktop(const QString& path) {
    // fromLocalFile keeps characters such as # in a file name part of the path instead of starting
    // a URL fragment.
    if (opener_(QUrl::fromLocalFile(path))) {
        return;
    }
    // Without a program for it (no file manager, no viewer) the desktop opens nothing and says
    // nothing: the user is told where the file is instead. The buttons stay, for a later try.
    const QString shown = QDir::toNativeSeparators(path);
    showStatusOf([shown] { return tr("No program of this desktop opens %1").arg(shown); }, true);
    btn_OpenFile->show();
    btn_OpenFolder->show();
    btn_EditPages->show();
}

void ClientMainWindow::editStoredPages() {
    if (!storedFiles_.isEmpty()) {
        // Hands over the whole list, unlike the open handlers, which use only its last entry.
        documentView_->showDocument(storedFiles_);
    }
}

// Only starts the preview; the result arrives in previewEnded. The first check keeps a second
// network operation from starting beside a running one.
void ClientMainWindow::btn_PreviewClick() {
    if (networkOperationRunning()) {
        return;
    }
    if (cmb_Scanner->currentIndex() < 0) {
        showStatusOf([] { return tr("Choose a scanner for the preview"); }, true);
        return;
    }
    // Set before the start, so that it cannot overwrite a status shown while startPreview runs.
    showStatusOf([] { return tr("Fetching the preview..."); }, false);
    // Only a start that succeeded marks the window busy and offers Cancel; previewEnded undoes
    // both.
    if (session_->startPreview(selectedServerEntry(), cmb_Scanner->currentText())) {
        setNetworkOperationRunning(Operation::kPreview);
        btn_Cancel->show();
    }
}

// The busy mark and Cancel are reset before the switch because its cases return directly. Only a
// decoded image replaces the picture; after the other outcomes the previous preview stays.
void ClientMainWindow::previewEnded(const PreviewOutcome& outcome) {
    setNetworkOperationRunning(Operation::kNone);
    btn_Cancel->hide();
    switch (outcome.kind) {
        case PreviewOutcome::kImage: {
            QImage image;
            // The picture format is detected from the data itself. Empty or undecodable data gives
            // false.
            if (!image.loadFromData(outcome.image.data(), static_cast<int>(outcome.image.size()))) {
                showStatusOf([] { return tr("The server's preview is no picture"); }, true);
                return;
            }
            showPreview(image);
            showMessage(messages::kReady, false);
            return;
        }
        case PreviewOutcome::kNoImage:
            showStatusOf(
                [] {
                    return tr(
                        "The server sent no preview: the scanner may be off, jammed or in "
                        "use by another client");
                },
                true);
            return;
        case PreviewOutcome::kStoppedAnswering:
            showMessage(messages::kServerStoppedAnswering, true);
            return;
        case PreviewOutcome::kBadReply:
            showMessage(messages::kInvalidReply, true);
            return;
        case PreviewOutcome::kUnreachable:
            showJobStatus(connectionFailureStatus(
                outcome.unreachable, parseServerAddress(selectedServerEntry().toStdString()),
                session_->limits()));
            return;
        case PreviewOutcome::kCancelled:
            showMessage(messages::kReady, false);
            return;
    }
}

void ClientMainWindow::clearPreview() {
    // With a null pixmap, scalePreview returns early and cannot replace the hint text set below.
    preview_ = QPixmap();
    lbl_Preview->clear();
    lbl_Preview->setText(tr("Press Preview to see how the page lies on the glass."));
}

// Keeps the picture at full size, so each scaling starts from the original and not from an already
// reduced copy.
void ClientMainWindow::showPreview(const QImage& picture) {
    preview_ = QPixmap::fromImage(picture);
    scalePreview();
}

void ClientMainWindow::scalePreview() {
    if (preview_.isNull()) {
        return;
    }
    // Scaled for the screen's pixels, so that it is sharp at every scale factor.
    const qreal ratio = devicePixelRatio();
    // With a ratio of 2, a 300 x 400 label gets a picture fitted into 600 x 800 pixels.
    QPixmap shown = preview_.scaled(lbl_Preview->contentsRect().size() * ratio, Qt::KeepAspectRatio,
                                    Qt::SmoothTransformation);
    // Tells Qt that the extra pixels are density; otherwise the label would treat the pixmap as
    // twice as large at a ratio of 2.
    shown.setDevicePixelRatio(ratio);
    lbl_Preview->setPixmap(shown);
}

}  // namespace norvane::client
