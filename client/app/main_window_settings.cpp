// The main window's stored settings and its command line.
#include <QCloseEvent>
#include <QFile>
#include <QSignalBlocker>
#include <cstdio>
#include <exception>

#include "client/app/main_window.h"
#include "client/session/settings_store.h"

namespace norvane::client {

namespace {

using Rule = void (Tfrm_Main::*)();

// The settings load and the command line run a control's rule also when the control already
// stood as set; blocking the change signal keeps it to one run.
void setAndRun(Tfrm_Main& window, QAbstractButton* button, Rule rule) {
    {
        const QSignalBlocker blocker(button);
        button->setChecked(true);
    }
    (window.*rule)();
}

void selectAndRun(Tfrm_Main& window, QComboBox* combo, int entry, Rule rule) {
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

void selectOneFileOrMultiFile(Tfrm_Main& w, bool oneFile) {
    if (oneFile) {
        setAndRun(w, w.rb_OneFile, &Tfrm_Main::rb_OneFileClick);
    } else {
        setAndRun(w, w.rb_MultiFile, &Tfrm_Main::rb_MultiFileClick);
    }
}

class WindowSettingsTarget : public SettingsTarget {
  public:
    WindowSettingsTarget(Tfrm_Main& window, LanguageDispatcher& languages)
        : w_(window), languages_(languages) {}

    void checkMultiple() override { setAndRun(w_, w_.cb_Multiple, &Tfrm_Main::cb_MultipleClick); }
    void selectOneFile(bool oneFile) override { selectOneFileOrMultiFile(w_, oneFile); }
    void checkAdf() override { setAndRun(w_, w_.cb_Adf, &Tfrm_Main::cb_AdfClick); }
    void setDuplex(bool checked) override { w_.cb_Duplex->setChecked(checked); }
    void setSkipBlank(bool checked) override { w_.cb_SkipBlank->setChecked(checked); }
    void checkUseTimer() override { setAndRun(w_, w_.cb_UseTimer, &Tfrm_Main::cb_UseTimerClick); }
    void setDelay(int seconds) override { w_.edt_Delay->setText(QString::number(seconds)); }
    void setQuantity(int quantity) override { w_.edt_Quantity->setText(QString::number(quantity)); }
    void selectResolution(int entry) override {
        w_.cmb_Resolution->setCurrentIndex(entryOrNone(w_.cmb_Resolution, entry));
    }
    void selectColorMode(int entry) override {
        selectAndRun(w_, w_.cmb_ColorMode, entryOrNone(w_.cmb_ColorMode, entry),
                     &Tfrm_Main::cmb_ColorModeChange);
    }
    void setFolder(const QString& folder) override { w_.edt_Folder->setText(folder); }
    void selectFormat(int entry) override {
        selectAndRun(w_, w_.cmb_Format, entryOrNone(w_.cmb_Format, entry),
                     &Tfrm_Main::cmb_FormatChange);
    }
    void setLanguage(int number) override { languages_.setActiveLanguage(number); }
    void setCompression(int quality) override {
        w_.edt_Compression->setText(QString::number(quality));
    }
    void selectTiffCompression(int entry) override {
        w_.cmb_TIFF->setCurrentIndex(entryOrNone(w_.cmb_TIFF, entry));
    }

  private:
    Tfrm_Main& w_;
    LanguageDispatcher& languages_;
};

}  // namespace

void Tfrm_Main::LoadSettings() {
    WindowSettingsTarget target(*this, languages_);
    client::LoadSettings(target);
}

void Tfrm_Main::SaveSettings() {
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
    settings.folder = edt_Folder->text();
    settings.format = cmb_Format->currentIndex();
    settings.language = languages_.activeLanguage();
    settings.compression = edt_Compression->text();
    settings.tiffCompression = cmb_TIFF->currentIndex();
    client::SaveSettings(settings);
}

void Tfrm_Main::closeEvent(QCloseEvent* event) {
    SaveSettings();
    QMainWindow::closeEvent(event);
}

void Tfrm_Main::ApplyCommandLine() {
    const CommandLineRequest& request = commandLine_;
    if (request.resolution != 0) {
        selectResolutionValue(request.resolution);
    }
    if (const std::optional<int> mode = colorModeEntry(request.mode)) {
        selectAndRun(*this, cmb_ColorMode, *mode, &Tfrm_Main::cmb_ColorModeChange);
    }
    if (!request.ext.empty()) {
        selectFormatFor(request.ext);
    }
    if (!request.path.empty()) {
        edt_Folder->setText(QFile::decodeName(QByteArray::fromStdString(request.path)));
    }
    if (request.adf) {
        setAndRun(*this, cb_Multiple, &Tfrm_Main::cb_MultipleClick);
        setAndRun(*this, cb_Adf, &Tfrm_Main::cb_AdfClick);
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

void Tfrm_Main::runCommandLineScan() {
    connect(this, &Tfrm_Main::scanFinished, this, &Tfrm_Main::commandLineScanFinished,
            Qt::SingleShotConnection);
    try {
        btn_GoClick();
    } catch (const std::exception& error) {
        // With a display the top-level handler shows it and the window stays open.
        if (!unattended_) {
            throw;
        }
        disconnect(this, &Tfrm_Main::scanFinished, this, &Tfrm_Main::commandLineScanFinished);
        endUnattendedRun(QString::fromLocal8Bit(error.what()));
    }
}

void Tfrm_Main::commandLineScanFinished(bool fileStored, const QString& failureText) {
    if (fileStored) {
        if (commandLine_.close != 0 || unattended_) {
            close();
        }
        return;
    }
    // With a display the failure stays in view in the status panel, and so does the window.
    if (unattended_) {
        endUnattendedRun(failureText.isEmpty() ? QString("The scan stored no file.") : failureText);
    }
}

void Tfrm_Main::endUnattendedRun(const QString& failureText) {
    std::fprintf(stderr, "%s\n", failureText.toLocal8Bit().constData());
    std::fflush(stderr);
    exitStatus_ = 1;
    close();
}

void Tfrm_Main::selectResolutionValue(int resolution) {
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

void Tfrm_Main::selectFormatFor(const std::string& ext) {
    selectAndRun(*this, cmb_Format, formatEntryFor(options_.formats, ext),
                 &Tfrm_Main::cmb_FormatChange);
}

}  // namespace norvane::client
