/*
 * Sets up the client's main window and keeps its option controls, status line, menus and folder
 * field in step with the state behind them. The constructor builds the controls, shows the
 * starting options and only then connects the option rules, so the first fill runs none of them.
 * After that a changed control runs its rule on options_, and showOptions writes the whole of
 * options_ back to the controls with their signals blocked. Settings and the server list wait for
 * the first show event, which also arranges the one start-up step that follows them. Status texts
 * are kept as functions, so that they can be made again in another language.
 */
#include "client/app/main_window.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QLoggingCategory>
#include <QScreen>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QStyle>
#include <QUrl>
#include <QUrlQuery>

#include "client/app/about_box.h"
#include "client/app/add_server_dialog.h"
#include "client/app/desktop_notification.h"
#include "client/app/document_view.h"
#include "client/app/help_page.h"
#include "client/app/help_window.h"
#include "client/app/messages.h"
#include "client/app/paging_dialog.h"
#include "client/app/scanner_sides.h"

Q_LOGGING_CATEGORY(lcMainWindow, "norvane.client.window")

namespace norvane::client {

namespace {

QStringList toStringList(const std::vector<std::string>& entries) {
    QStringList list;
    for (const std::string& entry : entries) {
        list << QString::fromStdString(entry);
    }
    return list;
}

QStringList itemsOf(const QComboBox* combo) {
    QStringList list;
    for (int i = 0; i < combo->count(); ++i) {
        list << combo->itemText(i);
    }
    return list;
}

// setChecked emits toggled when the state changes, so the caller blocks the button's signals
// first; otherwise showing a state would run the rule that produced it.
void showToggle(QAbstractButton* button, const Toggle& toggle) {
    button->setEnabled(toggle.enabled);
    button->setChecked(toggle.checked);
}

// Refills the combo only when its entries differ from the wanted ones, so an unchanged list stays
// as it is. A refill moves the current index on its way: with three entries and `selected` 2 it
// passes through -1 at clear() and 0 at the first new entry before it reaches 2. Callers block the
// combo's signals so that no rule sees the steps between. A `selected` of -1 leaves nothing
// chosen.
void showList(QComboBox* combo, const std::vector<std::string>& entries, int selected) {
    const QStringList wanted = toStringList(entries);
    if (itemsOf(combo) != wanted) {
        combo->clear();
        combo->addItems(wanted);
    }
    combo->setCurrentIndex(selected);
}

// The TIFF compressions: each entry shows its name in the interface language and keeps the
// English text, which the job turns into the compression code, as its data.
void showTiffList(QComboBox* combo, const std::vector<std::string>& entries, int selected) {
    QStringList wanted = toStringList(entries);
    QStringList held;
    for (int i = 0; i < combo->count(); ++i) {
        held << combo->itemData(i).toString();
    }
    // The comparison uses the item data, not the visible text: the text is translated and would
    // differ from the English entries in another language, which would refill the list on every
    // call.
    if (held != wanted) {
        combo->clear();
        for (const QString& entry : wanted) {
            combo->addItem(QString(), entry);
        }
    }
    // The names are set on every call, even when the entries stayed the same, because new items
    // are added without a text and a language change alters only the names.
    for (int i = 0; i < combo->count(); ++i) {
        combo->setItemText(i, tiffCompressionName(combo->itemData(i).toString()));
    }
    combo->setCurrentIndex(selected);
}

}  // namespace

ClientMainWindow::ClientMainWindow(LanguageDispatcher& languages, QWidget* parent)
    : QMainWindow(parent), languages_(languages) {
    setObjectName("frm_Main");
    setWindowTitle(kApplicationTitle);
    createControls();
    createMenu();
    createStatusBar();
    retranslate();
    // Runs before connectOptionRules and while scannerSides_ is still null; showOptions checks for
    // that and leaves the one-sided note alone until the object exists.
    showOptions();
    connectOptionRules();
    // Needs the menu from createMenu, since it shows or hides the web site entry there.
    setWebSiteAddress(QStringLiteral(NORVANE_WEBSITE_URL));

    // The dialogs live as long as the main window and are reused.
    addServerDialog_ = new AddServerDialog(this);
    aboutBox_ = new AboutBox(this);
    pagingDialog_ = new PagingDialog(this);
    documentView_ = new DocumentView(this);
    scannerSides_ = new ScannerSides(this);
    connect(scannerSides_, &ScannerSides::answered, this, &ClientMainWindow::showSidesNote);
    connect(cb_Duplex, &QCheckBox::toggled, this, &ClientMainWindow::showSidesNote);
    // currentIndexChanged also reports selections made by the program, unlike the activated signal
    // used below, so the note follows a scanner list that is filled again.
    connect(cmb_Scanner, &QComboBox::currentIndexChanged, this, &ClientMainWindow::showSidesNote);
    // "Scan" follows the scanner list, however its entries come and go.
    for (const auto signal :
         {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
        connect(cmb_Scanner->model(), signal, this, &ClientMainWindow::updateScanEnabled);
    }
    connect(cmb_Scanner->model(), &QAbstractItemModel::modelReset, this,
            &ClientMainWindow::updateScanEnabled);
    // A save may rename page files: the open buttons follow.
    connect(documentView_, &DocumentView::documentSaved, this,
            [this](const QStringList& files) { storedFiles_ = files; });

    session_ = new ScanSession(this);
    connectSession();
    notifier_ = [](const QString& title, const QString& text) { notifyDesktop(title, text); };

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &ClientMainWindow::cancelNetworkOperation);
    connect(btn_Go, &QPushButton::clicked, this, &ClientMainWindow::btn_GoClick);
    connect(btn_Preview, &QPushButton::clicked, this, &ClientMainWindow::btn_PreviewClick);
    connect(btn_OpenFile, &QToolButton::clicked, this, &ClientMainWindow::openStoredFile);
    connect(btn_OpenFolder, &QToolButton::clicked, this, &ClientMainWindow::openStoredFolder);
    connect(btn_EditPages, &QToolButton::clicked, this, &ClientMainWindow::editStoredPages);
    connect(scanAction, &QAction::triggered, this, &ClientMainWindow::btn_GoClick);
    connect(exitAction, &QAction::triggered, this, &ClientMainWindow::close);
    connect(Action_HelpContents, &QAction::triggered, this,
            &ClientMainWindow::Action_HelpContentsExecute);
    connect(Action_NorvaneOnLine, &QAction::triggered, this,
            &ClientMainWindow::Action_NorvaneOnLineExecute);
    connect(Action_About, &QAction::triggered, this, &ClientMainWindow::Action_AboutExecute);
    connect(spd_SelectFolder, &QToolButton::clicked, this,
            &ClientMainWindow::spd_SelectFolderClick);
    connect(spd_AddServer, &QToolButton::clicked, this, &ClientMainWindow::spd_AddServerClick);
    connect(spd_DelServer, &QToolButton::clicked, this, &ClientMainWindow::spd_DelServerClick);
    // Only a choice of the user runs these; a selection by the program does not.
    connect(cmb_Server, &QComboBox::activated, this, &ClientMainWindow::cmb_ServerSelect);
    connect(cmb_Scanner, &QComboBox::activated, this, &ClientMainWindow::cmb_ScannerSelect);
}

ClientMainWindow::~ClientMainWindow() {
    // The network work ends before the controls it reports to go away.
    delete session_;
}

// Qt sends LanguageChange to the window when a translator is installed or removed, so the texts
// change while the window stays open.
void ClientMainWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
    QMainWindow::changeEvent(event);
}

// Uses toggled and currentIndexChanged, which report a change of state whoever made it, so a
// control set by the program runs its rule as well. Setting a control to the state it already has
// emits nothing.
void ClientMainWindow::connectOptionRules() {
    connect(cb_Multiple, &QCheckBox::toggled, this, &ClientMainWindow::cb_MultipleClick);
    connect(cb_Adf, &QCheckBox::toggled, this, &ClientMainWindow::cb_AdfClick);
    connect(cb_UseTimer, &QCheckBox::toggled, this, &ClientMainWindow::cb_UseTimerClick);
    // Choosing one radio button also switches the other off, and both emit toggled. Reacting only
    // to the button that went on runs one rule for each choice instead of two.
    connect(rb_MultiFile, &QRadioButton::toggled, this, [this](bool selected) {
        if (selected) {
            rb_MultiFileClick();
        }
    });
    connect(rb_OneFile, &QRadioButton::toggled, this, [this](bool selected) {
        if (selected) {
            rb_OneFileClick();
        }
    });
    connect(cmb_ColorMode, &QComboBox::currentIndexChanged, this,
            &ClientMainWindow::cmb_ColorModeChange);
    connect(cmb_Format, &QComboBox::currentIndexChanged, this, &ClientMainWindow::cmb_FormatChange);
    // Options without rules of their own are only recorded, so that showing the state of a
    // later rule keeps them as the user set them.
    connect(cb_Duplex, &QCheckBox::toggled, this,
            [this](bool checked) { options_.duplex.checked = checked; });
    connect(cb_SkipBlank, &QCheckBox::toggled, this,
            [this](bool checked) { options_.skipBlank.checked = checked; });
    // While showTiffList refills the combo its index passes through -1; the blockers in
    // showOptions keep that value from being recorded here.
    connect(cmb_TIFF, &QComboBox::currentIndexChanged, this,
            [this](int index) { options_.tiffCompression = index; });
}

// The pattern of all the option rules: read the control, let the rule change options_, then show
// the whole state again, because one rule may enable, disable or change other options. A control's
// value that is not in options_ by then is overwritten.
void ClientMainWindow::cb_MultipleClick() {
    setMultiple(options_, cb_Multiple->isChecked());
    showOptions();
}

void ClientMainWindow::cb_AdfClick() {
    setAdf(options_, cb_Adf->isChecked());
    showOptions();
}

void ClientMainWindow::cb_UseTimerClick() {
    setUseTimer(options_, cb_UseTimer->isChecked());
    showOptions();
}

void ClientMainWindow::rb_MultiFileClick() {
    selectOneFile(options_, false);
    showOptions();
}

void ClientMainWindow::rb_OneFileClick() {
    selectOneFile(options_, true);
    showOptions();
}

void ClientMainWindow::cmb_ColorModeChange() {
    selectColorMode(options_, cmb_ColorMode->currentIndex());
    showOptions();
}

void ClientMainWindow::cmb_FormatChange() {
    selectFormat(options_, cmb_Format->currentIndex());
    showOptions();
}

void ClientMainWindow::FillFormatList() {
    // The qualifier picks the free function of the option rules; a plain FillFormatList would name
    // this member, which takes no argument.
    client::FillFormatList(options_);
    showOptions();
}

void ClientMainWindow::showOptions() {
    // The blockers last until the function returns. Without them each setter below could run a
    // rule, which would call showOptions again with the controls half updated. A new option
    // control that has a rule or is recorded in options_ belongs in this list too.
    const QSignalBlocker blockers[] = {QSignalBlocker(cb_Multiple), QSignalBlocker(rb_MultiFile),
                                       QSignalBlocker(rb_OneFile),  QSignalBlocker(cb_Adf),
                                       QSignalBlocker(cb_Duplex),   QSignalBlocker(cb_SkipBlank),
                                       QSignalBlocker(cb_UseTimer), QSignalBlocker(cmb_ColorMode),
                                       QSignalBlocker(cmb_Format),  QSignalBlocker(cmb_TIFF)};

    showToggle(cb_Multiple, options_.multiple);
    showToggle(rb_MultiFile, options_.multiFile);
    showToggle(rb_OneFile, options_.oneFile);
    showToggle(cb_Adf, options_.adf);
    showToggle(cb_Duplex, options_.duplex);
    showToggle(cb_SkipBlank, options_.skipBlank);
    showToggle(cb_UseTimer, options_.useTimer);
    gb_AutoScan->setEnabled(options_.autoScanGroupEnabled);
    const QList<QWidget*> timerFields{lbl_Delay, edt_Delay, lbl_Quantity, edt_Quantity};
    for (QWidget* field : timerFields) {
        field->setEnabled(options_.timerFieldsEnabled);
    }

    cmb_ColorMode->setCurrentIndex(options_.colorMode);
    showList(cmb_Format, options_.formats, options_.format);
    lbl_Compression->setEnabled(options_.qualityFieldsEnabled);
    edt_Compression->setEnabled(options_.qualityFieldsEnabled);
    showTiffList(cmb_TIFF, options_.tiffCompressions, options_.tiffCompression);
    cmb_TIFF->setEnabled(options_.tiffEnabled);
    lbl_TIFF->setEnabled(options_.tiffEnabled);
    // With cb_Duplex blocked, its toggled signal does not reach showSidesNote, so the note is
    // refreshed by hand.
    if (scannerSides_ != nullptr) {
        showSidesNote();
    }
}

void ClientMainWindow::ShowStatus(const QString& text, bool isError) {
    // Wraps a finished text, which comes out the same when it is asked for again, whatever the
    // language.
    showStatusOf([text] { return text; }, isError);
}

// The function is kept and called again later, so whatever it captures must outlive this call;
// capture by value, as ShowStatus does.
void ClientMainWindow::showStatusOf(std::function<QString()> text, bool isError) {
    statusSource_ = std::move(text);
    statusIsError_ = isError;
    const QString shown = statusSource_();
    statusPanel->setStatus(shown, isError);
    // The open buttons belong to the status that names the stored file (showStoredFiles shows
    // them again after it).
    btn_OpenFile->hide();
    btn_OpenFolder->hide();
    btn_EditPages->hide();
    // Only failures go to the activity log, in the wording the user saw.
    if (isError) {
        log_.WriteLog(shown.toStdString());
    }
    // repaint() draws at once, so the status is visible even if the caller keeps the interface
    // thread busy; update() merely schedules a redraw of the window.
    statusBarPanels->repaint();
    update();
}

// Shows first what is already known about the scanner, then asks again. The answer comes back
// through the answered signal, which runs this method once more with the new knowledge. Without
// "Both sides" or without a selected scanner no question is asked.
void ClientMainWindow::showSidesNote() {
    const QString scanner = cmb_Scanner->currentText();
    lbl_OneSided->setVisible(cb_Duplex->isChecked() && scannerSides_->oneSidedOnly(scanner));
    if (cb_Duplex->isChecked() && !scanner.isEmpty()) {
        scannerSides_->askAgainFor(scanner);
    }
}

void ClientMainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    scalePreview();
}

// Show events also come when a hidden window is shown again. The flag is set before the loading
// starts, so a show event that arrives during it does not load a second time.
void ClientMainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!shown_) {
        shown_ = true;
        loadOnFirstShow();
    }
}

void ClientMainWindow::loadOnFirstShow() {
    FillFormatList();
    LoadSettings();
    updateScanEnabled();
    LoadServerList();
    // If LoadServerList started a scanner query, startUpListsLoaded follows when that query ends.
    // If nothing is running, no such end will come, so the call is queued here; it runs from the
    // event loop, after this method and the show event are done.
    if (!networkOperationRunning()) {
        QMetaObject::invokeMethod(this, &ClientMainWindow::startUpListsLoaded,
                                  Qt::QueuedConnection);
    }
    BuildLanguageMenu();
}

// Adds entries without clearing the menu, so it must run once only; a second call would list every
// language twice.
void ClientMainWindow::BuildLanguageMenu() {
    // The active language is checked from the start, so that the menu says which one it is.
    for (const LanguageDispatcher::Language& language : languages_.languages()) {
        QAction* item = languageMenu->addAction(language.name);
        item->setObjectName("Language" + QString::number(language.number));
        item->setCheckable(true);
        item->setChecked(language.number == languages_.activeLanguage());
        languageActions_->addAction(item);
    }
}

void ClientMainWindow::LanguageItemExecute(QAction* item) {
    // The language is looked up by the entry's text, so that text must stay exactly the name
    // BuildLanguageMenu gave it.
    languages_.setActiveLanguage(item->text());
}

void ClientMainWindow::spd_SelectFolderClick() {
    QFileDialog browser(this, tr("Destination folder"));
    browser.setObjectName("siBrowseForFolder");
    browser.setFileMode(QFileDialog::Directory);
    browser.setOption(QFileDialog::ShowDirsOnly);
    browser.setLabelText(QFileDialog::LookIn, tr("Pick a folder"));
    // The folder already typed, else the desktop folder, else home; never the working directory
    // the program happened to be started in.
    for (const QString& start :
         {edt_Folder->text(), QStandardPaths::writableLocation(QStandardPaths::DesktopLocation),
          QDir::homePath()}) {
        // The empty check matters because QDir takes an empty path as the working directory, which
        // exists. With an empty folder field the loop therefore moves on to the desktop folder,
        // and to home if that one is missing too.
        if (!start.isEmpty() && QDir(start).exists()) {
            browser.setDirectory(start);
            break;
        }
    }
    // A cancelled dialog leaves the typed folder untouched.
    if (browser.exec() == QDialog::Accepted && !browser.selectedFiles().isEmpty()) {
        edt_Folder->setText(QDir::toNativeSeparators(browser.selectedFiles().constFirst()));
    }
}

// The help window is created at the first request and reused. The page path is worked out on every
// call, so it follows a language chosen in the meantime.
void ClientMainWindow::Action_HelpContentsExecute() {
    if (helpWindow_ == nullptr) {
        helpWindow_ = new HelpWindow(this);
    }
    helpWindow_->showPage(
        helpPagePath(QCoreApplication::applicationDirPath(), languages_.activeLanguage()));
}

void ClientMainWindow::setWebSiteAddress(const QString& address) {
    webSiteAddress_ = address;
    Action_NorvaneOnLine->setVisible(!address.isEmpty());
}

void ClientMainWindow::Action_NorvaneOnLineExecute() {
    if (webSiteAddress_.isEmpty()) {
        return;
    }
    QUrl site(webSiteAddress_);
    // Starting from the address's own query keeps its parameters: one ending in "?a=1" becomes
    // "?a=1&from=app".
    QUrlQuery query(site);
    query.addQueryItem("from", "app");
    site.setQuery(query);
    // A browser that could not be started is only noted in the log category; the window shows no
    // message.
    if (!QDesktopServices::openUrl(site)) {
        qCInfo(lcMainWindow) << "Could not open" << site;
    }
}

void ClientMainWindow::Action_AboutExecute() {
    aboutBox_->exec();
}

}  // namespace norvane::client
