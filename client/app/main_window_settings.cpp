// The main window's stored settings and its command line.
#include <QCloseEvent>
#include <QFile>
#include <QMessageBox>
#include <QSettings>
#include <QSignalBlocker>
#include <cstdio>
#include <exception>

#include "client/app/handler_errors.h"
#include "client/app/main_window.h"
#include "client/app/window_geometry_store.h"
#include "client/session/settings_store.h"

namespace norvane::client {

namespace {

// 1: the page files get the sortable names (see sortableStamp) instead of the regional ones.
constexpr const char* kSortableNamesKey = "SortableNames";

using Rule = void (ClientMainWindow::*)();

// The settings load and the command line run a control's rule also when the control already
// stood as set; blocking the change signal keeps it to one run.
void setAndRun(ClientMainWindow& window, QAbstractButton* button, Rule rule) {
    {
        const QSignalBlocker blocker(button);
        button->setChecked(true);
    }
    (window.*rule)();
}

void selectAndRun(ClientMainWindow& window, QComboBox* combo, int entry, Rule rule) {
    {
        const QSignalBlocker blocker(combo);
        combo->setCurrentIndex(entry);
    }
    (window.*rule)();
}

// A stored index outside its list selects no entry.
int entryOrNone(const QComboBox* combo, int entry) {
    return entry >= 0 && entry < combo->count() ? entry : -1;
}

void selectOneFileOrMultiFile(ClientMainWindow& w, bool oneFile) {
    if (oneFile) {
        setAndRun(w, w.rb_OneFile, &ClientMainWindow::rb_OneFileClick);
    } else {
        setAndRun(w, w.rb_MultiFile, &ClientMainWindow::rb_MultiFileClick);
    }
}

class WindowSettingsTarget : public SettingsTarget {
  public:
    WindowSettingsTarget(ClientMainWindow& window, LanguageDispatcher& languages)
        : w_(window), languages_(languages) {}

    void checkMultiple() override {
        setAndRun(w_, w_.cb_Multiple, &ClientMainWindow::cb_MultipleClick);
    }
    void selectOneFile(bool oneFile) override { selectOneFileOrMultiFile(w_, oneFile); }
    void checkAdf() override { setAndRun(w_, w_.cb_Adf, &ClientMainWindow::cb_AdfClick); }
    void setDuplex(bool checked) override { w_.cb_Duplex->setChecked(checked); }
    void setSkipBlank(bool checked) override { w_.cb_SkipBlank->setChecked(checked); }
    void checkUseTimer() override {
        setAndRun(w_, w_.cb_UseTimer, &ClientMainWindow::cb_UseTimerClick);
    }
    void setDelay(int seconds) override { w_.edt_Delay->setText(QString::number(seconds)); }
    void setQuantity(int quantity) override { w_.edt_Quantity->setText(QString::number(quantity)); }
    void selectResolution(int entry) override {
        w_.cmb_Resolution->setCurrentIndex(entryOrNone(w_.cmb_Resolution, entry));
    }
    void selectColorMode(int entry) override {
        selectAndRun(w_, w_.cmb_ColorMode, entryOrNone(w_.cmb_ColorMode, entry),
                     &ClientMainWindow::cmb_ColorModeChange);
    }
    void setFolder(const QString& folder) override { w_.edt_Folder->setText(folder); }
    void selectFormat(int entry) override {
        selectAndRun(w_, w_.cmb_Format, entryOrNone(w_.cmb_Format, entry),
                     &ClientMainWindow::cmb_FormatChange);
    }
    void setLanguage(int number) override { languages_.setActiveLanguage(number); }
    void setCompression(int quality) override {
        w_.edt_Compression->setText(QString::number(quality));
    }
    void selectTiffCompression(int entry) override {
        w_.cmb_TIFF->setCurrentIndex(entryOrNone(w_.cmb_TIFF, entry));
    }

  private:
    ClientMainWindow& w_;
    LanguageDispatcher& languages_;
};

}  // namespace

void ClientMainWindow::LoadSettings() {
    WindowSettingsTarget target(*this, languages_);
    loadedSettings_ = client::LoadSettings(target);
    // A first start scans into the desktop's pictures folder rather than failing on no folder.
    if (edt_Folder->text().isEmpty()) {
        edt_Folder->setText(defaultScanFolder());
    }
    sortableNamesAction->setChecked(
        QSettings("Keldor Works", "Norvane").value(kSortableNamesKey).toString().trimmed() == "1");
}

void ClientMainWindow::SaveSettings() {
    WindowSettings settings;
    settings.multiple = cb_Multiple->isChecked();
    settings.singleFile = rb_OneFile->isChecked();
    settings.adf = cb_Adf->isChecked();
    settings.duplex = cb_Duplex->isChecked();
    settings.skipBlank = cb_SkipBlank->isChecked();
    settings.timer = cb_UseTimer->isChecked();
    settings.delay = edt_Delay->text();
    settings.quantity = edt_Quantity->text();
    // The entry the box shows; a typed value that is no entry is not remembered.
    settings.resolution = cmb_Resolution->findText(cmb_Resolution->currentText(), Qt::MatchExactly);
    settings.colorMode = cmb_ColorMode->currentIndex();
    // The offered default is no choice of the user's: it never replaces a stored folder that the
    // load could not apply.
    const bool offeredDefault =
        edt_Folder->text() == defaultScanFolder() && !loadedSettings_.contains("Folder");
    settings.folder = offeredDefault ? QString() : edt_Folder->text();
    settings.format = cmb_Format->currentIndex();
    settings.language = languages_.activeLanguage();
    settings.compression = edt_Compression->text();
    settings.tiffCompression = cmb_TIFF->currentIndex();
    client::SaveSettings(settings, loadedSettings_);
    // Written once chosen, so that a store of the regional names stays as it was.
    QSettings store("Keldor Works", "Norvane");
    if (sortableNamesAction->isChecked() || store.contains(kSortableNamesKey)) {
        store.setValue(kSortableNamesKey, sortableNamesAction->isChecked() ? 1 : 0);
    }
}

void ClientMainWindow::closeEvent(QCloseEvent* event) {
    if (!mayCloseDuringScan()) {
        event->ignore();
        return;
    }
    SaveSettings();
    // An unattended run has no place on a screen worth remembering.
    if (!unattended_) {
        saveWindowGeometry(*this);
    }
    QMainWindow::closeEvent(event);
}

bool ClientMainWindow::mayCloseDuringScan() {
    // Nobody could answer in an unattended run; its own end closes the window.
    if (!scanRunning() || unattended_) {
        return true;
    }
    QMessageBox question(QMessageBox::Question, kApplicationTitle,
                         tr("A scan is running. Quit and discard the page it is receiving?"),
                         QMessageBox::Yes | QMessageBox::No, this);
    question.setObjectName("QuitDuringScanQuestion");
    question.setDefaultButton(QMessageBox::No);
    if (question.exec() != QMessageBox::Yes) {
        return false;
    }
    cancelNetworkOperation();
    return true;
}

void ClientMainWindow::ApplyCommandLine() {
    const CommandLineRequest& request = commandLine_;
    if (request.resolution != 0) {
        selectResolutionValue(request.resolution);
    }
    if (const std::optional<int> mode = colorModeEntry(request.mode)) {
        selectAndRun(*this, cmb_ColorMode, *mode, &ClientMainWindow::cmb_ColorModeChange);
    }
    if (!request.ext.empty()) {
        selectFormatFor(request.ext);
    }
    if (!request.path.empty()) {
        edt_Folder->setText(QFile::decodeName(QByteArray::fromStdString(request.path)));
    }
    if (request.adf) {
        setAndRun(*this, cb_Multiple, &ClientMainWindow::cb_MultipleClick);
        setAndRun(*this, cb_Adf, &ClientMainWindow::cb_AdfClick);
        selectOneFileOrMultiFile(*this, request.oneFile);
        cb_Duplex->setChecked(request.duplex);
        // The rebuilt list selects its first entry; only TIFF is chosen again.
        if (extSurvivesFormatRebuild(request.ext)) {
            selectFormatFor(request.ext);
        }
    }
    if (request.start == 1) {
        runCommandLineScan();
    }
}

void ClientMainWindow::runCommandLineScan() {
    connect(this, &ClientMainWindow::scanFinished, this, &ClientMainWindow::commandLineScanFinished,
            Qt::SingleShotConnection);
    try {
        btn_GoClick();
    } catch (const std::exception& error) {
        disconnect(this, &ClientMainWindow::scanFinished, this,
                   &ClientMainWindow::commandLineScanFinished);
        // With a display it is shown as the window's handlers show theirs, and the window stays
        // open.
        if (!unattended_) {
            showError(this, QString::fromLocal8Bit(error.what()));
            return;
        }
        endUnattendedRun(QString::fromLocal8Bit(error.what()));
    }
}

void ClientMainWindow::commandLineScanFinished(bool fileStored, const QString& failureText) {
    if (fileStored) {
        // A script learns where the scan went: one stored path per line.
        for (const QString& file : storedFiles_) {
            std::fprintf(stdout, "%s\n", QFile::encodeName(file).constData());
        }
        std::fflush(stdout);
        if (commandLine_.close != 0 || unattended_) {
            close();
        }
        return;
    }
    const QString failure =
        failureText.isEmpty() ? QString("The scan stored no file.") : failureText;
    if (unattended_) {
        endUnattendedRun(failure);
        return;
    }
    // With a display the failure stays in view in the status panel, and so does the window; a
    // script or hotkey that started the run learns of it on standard error all the same.
    reportCommandLineFailure(failure);
}

void ClientMainWindow::reportCommandLineFailure(const QString& failureText) {
    std::fprintf(stderr, "%s\n", failureText.toLocal8Bit().constData());
    std::fflush(stderr);
    exitStatus_ = 1;
}

void ClientMainWindow::endUnattendedRun(const QString& failureText) {
    reportCommandLineFailure(failureText);
    close();
}

void ClientMainWindow::selectResolutionValue(int resolution) {
    const QString value = QString::number(resolution);
    const int entry = cmb_Resolution->findText(value, Qt::MatchExactly);
    if (entry >= 0) {
        cmb_Resolution->setCurrentIndex(entry);
        return;
    }
    // A value the list lacks is typed into the box, as a user would; the scan takes the text.
    cmb_Resolution->setCurrentIndex(-1);
    cmb_Resolution->setEditText(value);
}

void ClientMainWindow::selectFormatFor(const std::string& ext) {
    selectAndRun(*this, cmb_Format, formatEntryFor(options_.formats, ext),
                 &ClientMainWindow::cmb_FormatChange);
}

}  // namespace norvane::client
