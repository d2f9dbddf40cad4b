// The main window at start-up, its status panel, the run-time language switch, the about box and
// the Help menu.
#include "client/app/main_window.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QMessageBox>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <memory>

#include "client/app/about_box.h"
#include "client/app/add_server_dialog.h"
#include "client/app/help_page.h"
#include "client/app/help_window.h"
#include "client/app/language_dispatcher.h"
#include "client/app/messages.h"
#include "client/app/paging_dialog.h"
#include "client/app/window_geometry_store.h"
#include "tests/client/app/paging_dialog_parts.h"
#include "tests/qttest/registered_test.h"

using namespace norvane::client;

namespace {

// Counts the pixels of the status panel drawn in red and in green.
struct InkCount {
    // Both counters take one per pixel that is clearly tinted. The thresholds in countInk decide
    // what that means, so pale edge pixels are left out and the totals serve for comparison rather
    // than as exact areas.
    int red = 0;
    int green = 0;
    // Stays -1 until a tinted pixel is met, which keeps a panel without ink apart from one whose
    // ink begins in column 0.
    int leftmostColumn = -1;
};

// Renders the widget into an image and classifies each pixel by how far one channel stands above
// the other two. It looks at what is painted, so it catches a wrong colour or leftover ink that
// text() and isError() would not reveal.
InkCount countInk(QWidget* panel) {
    const QImage image = panel->grab().toImage().convertToFormat(QImage::Format_RGB32);
    InkCount count;
    // Columns form the outer loop so that the first tinted pixel met is also the leftmost one.
    // With rows outside, leftmostColumn would be the first hit of the topmost inked row instead.
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            const QColor pixel = image.pixelColor(x, y);
            // The margin leaves out greys and faint anti-aliased edges: (255,170,170) counts as
            // red because 255 > 250, while (255,180,180) does not because 255 is below 260. Green
            // needs a margin of only 50, so a dark green such as (0,128,0) counts.
            const bool red = pixel.red() > pixel.green() + 80 && pixel.red() > pixel.blue() + 80;
            const bool green =
                pixel.green() > pixel.red() + 50 && pixel.green() > pixel.blue() + 50;
            count.red += red;
            count.green += green;
            // The test for a negative value lets the column be set once; later hits further right
            // leave it alone.
            if ((red || green) && count.leftmostColumn < 0) {
                count.leftmostColumn = x;
            }
        }
    }
    return count;
}

// Records the addresses the program asks the desktop to open.
class UrlRecorder : public QObject {
    Q_OBJECT
  public:
    QList<QUrl> opened;
  public slots:
    // QDesktopServices calls this by its name, given as a string in setUrlHandler, so it has to
    // stay a slot called "open" that takes a QUrl.
    void open(const QUrl& url) { opened << url; }
};

// Finds a menu entry by its exact text and gives nullptr when there is none. The tests look for
// "English" and "Russian" under either language, so these two texts have to stay the same after a
// switch.
QAction* languageEntry(ClientMainWindow& window, const QString& name) {
    for (QAction* entry : window.languageMenu->actions()) {
        if (entry->text() == name) {
            return entry;
        }
    }
    return nullptr;
}

}  // namespace

// Qt Test runs the private slots as tests in the order they are declared. The exceptions are
// initTestCase, init and cleanup, which frame the tests, and the slots ending in _data, which
// supply the rows for the test of the same name. Each test and each row gets a new dispatcher and
// a new window from init; the settings folder alone is shared, so stored values can reach later
// tests.
class MainWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startsWithDefaultsAndAsksForAServer();
    void statusPanelColoursAndText_data();
    void statusPanelColoursAndText();
    void longerTextIsFullyReplaced();
    void languageMenuHasBothLanguagesTheActiveOneChecked();
    void russianSwitchesEveryWindowAndKeepsSelections();
    void englishComesBack();
    void aboutBoxShowsVersionFromProgramFile_data();
    void aboutBoxShowsVersionFromProgramFile();
    void helpOpensThePageOfTheActiveLanguage();
    void helpPageFoundBesideProgramOrInShareFolder_data();
    void helpPageFoundBesideProgramOrInShareFolder();
    void webSiteOpensWithQueryAndIsHiddenWithoutAddress();
    void folderBrowserFillsTheFolderOnlyWhenConfirmed();
    void folderBrowserStartsAtTypedFolderElseDesktopElseHome();
    void pagingDialogCannotBeClosedByTheUser();
    void aboutAndAddServerDialogsHaveFixedSize_data();
    void aboutAndAddServerDialogsHaveFixedSize();
    void addServerDialogRefusesEmptyName();
    void sizeAndPlaceAreRememberedAtClose();
    void aLargerWindowGivesThePreviewItsRoom();

  private:
    // Switches the language as a user does, through the menu, and returns once the windows have
    // received the change.
    void chooseLanguage(const QString& name);

    // Lives as long as the test object and is removed with it. It is declared before the window
    // and the dispatcher, so it is destroyed after them and the store still has its folder while
    // they go.
    QTemporaryDir settings_;
    std::unique_ptr<LanguageDispatcher> languages_;
    std::unique_ptr<ClientMainWindow> window_;
};

void MainWindowTest::initTestCase() {
    // Test mode sends Qt's standard configuration and data locations to separate test folders, so
    // a run does not touch the user's own files.
    QStandardPaths::setTestModeEnabled(true);
    // The window reads the server list at show: a private, empty settings store.
    QVERIFY(settings_.isValid());
    // This has to come before a window exists, since the path applies only to QSettings objects
    // created afterwards. initTestCase runs ahead of the first init, which gives that order.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_.path());
}

// Runs before each test and each data row. The dispatcher is made first because the window is
// constructed with a reference to it. If the window is not exposed in time, the check fails and Qt
// Test does not run the test that was to follow.
void MainWindowTest::init() {
    languages_ = std::make_unique<LanguageDispatcher>();
    window_ = std::make_unique<ClientMainWindow>(*languages_);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

// Takes things down in the reverse order of init: the window was built on a reference to the
// dispatcher, so the dispatcher must outlast it.
void MainWindowTest::cleanup() {
    window_.reset();
    languages_.reset();
}

void MainWindowTest::chooseLanguage(const QString& name) {
    QAction* entry = languageEntry(*window_, name);
    // A failed check in a helper returns only from the helper. The calling test is marked as
    // failed but carries on with the language it had.
    QVERIFY(entry != nullptr);
    entry->trigger();
    // Qt delivers the language change to the windows as posted events.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
}

// Pins down the whole first-start state with an empty server list: field defaults, enabled
// controls, captions and the request to add a server. A default changed on purpose has to be
// changed here too.
void MainWindowTest::startsWithDefaultsAndAsksForAServer() {
    ClientMainWindow& w = *window_;
    QCOMPARE(w.windowTitle(), QString("Norvane Standard Client"));
    QCOMPARE(w.cmb_Server->count(), 0);
    QCOMPARE(w.cmb_Scanner->count(), 0);
    QCOMPARE(w.cmb_Resolution->currentText(), QString("150"));
    QCOMPARE(w.cmb_Resolution->count(), 13);
    QVERIFY(w.cmb_Resolution->isEditable());
    QCOMPARE(w.cmb_ColorMode->currentText(), QString("Gray"));
    QCOMPARE(w.edt_Delay->text(), QString("0"));
    QCOMPARE(w.edt_Quantity->text(), QString("0"));
    QCOMPARE(w.edt_Compression->text(), QString("75"));
    // A first start offers the desktop's pictures folder; it is made only when a scan needs it.
    QCOMPARE(w.edt_Folder->text(), ClientMainWindow::defaultScanFolder());
    QCOMPARE(w.edt_Folder->text(),
             QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
    QCOMPARE(w.cmb_Format->count(), 6);
    QCOMPARE(w.cmb_Format->currentText(), QString("BMP (Windows Bitmap)"));
    // With BMP selected, the quality field, its label and the TIFF list are all disabled, although
    // the field already holds 75.
    QVERIFY(!w.edt_Compression->isEnabled());
    QVERIFY(!w.lbl_Compression->isEnabled());
    QVERIFY(!w.cmb_TIFF->isEnabled());
    QVERIFY(w.btn_Go->isDefault());
    QVERIFY(w.btn_Go->font().bold());
    // The ampersand marks the letter after it as the keyboard shortcut. A literal ampersand is
    // written twice, as in the group title below.
    QCOMPARE(w.btn_Go->text(), QString("S&can"));
    QCOMPARE(w.gb_ServerScanner->title(), QString("Servers && scanners"));
    QCOMPARE(w.pagePanel->text(), QString());

    // The first comparison ties the panel to the message table, the second fixes the English
    // wording. Without the second, a wrong text in the table would go unnoticed.
    QCOMPARE(w.statusPanel->text(), main_window::message(messages::kAddAServer));
    QCOMPARE(w.statusPanel->text(), QString("Please add at least one server scanner plugged to"));
    QVERIFY(w.statusPanel->isError());
    const InkCount ink = countInk(w.statusPanel);
    QVERIFY(ink.red > 0);
    // An error is drawn in red alone; a single green pixel would mean that the two styles had been
    // mixed.
    QCOMPARE(ink.green, 0);
}

void MainWindowTest::statusPanelColoursAndText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isError");
    QTest::newRow("progress") << "Ready" << false;
    QTest::newRow("failure") << "Can't communicate with server" << true;
    // Six repetitions make a text far longer than a status line usually holds, which puts the
    // height check at the end of the test to work: a panel that wrapped its text would want to
    // grow.
    QTest::newRow("long text stays on one line")
        << QString("Receiving scanner's list from server ").repeated(6) << false;
}

void MainWindowTest::statusPanelColoursAndText() {
    QFETCH(QString, text);
    QFETCH(bool, isError);

    // ShowStatus is given the text and the error flag together, and the flag alone decides the
    // colour. The rows therefore expect ink of exactly one colour: red when isError is true, green
    // when it is false.
    window_->ShowStatus(text, isError);
    QCOMPARE(window_->statusPanel->text(), text);
    QCOMPARE(window_->statusPanel->isError(), isError);

    const InkCount ink = countInk(window_->statusPanel);
    QCOMPARE(ink.red > 0, isError);
    QCOMPARE(ink.green > 0, !isError);
    // Drawn from the left edge of the panel.
    QVERIFY2(ink.leftmostColumn >= 0 && ink.leftmostColumn <= 6,
             qPrintable(QString::number(ink.leftmostColumn)));
    // One line: the panel is one line high and keeps its height whatever the text.
    QCOMPARE(window_->statusPanel->height(), window_->statusPanel->sizeHint().height());
}

// Shows a long green text and then a short red one, so that remains of the first are visible
// either as green pixels or as too much ink.
void MainWindowTest::longerTextIsFullyReplaced() {
    window_->ShowStatus("Receiving scanner's list from server scanroom...", false);
    const int longInk = countInk(window_->statusPanel).green;
    window_->ShowStatus("Ready", true);
    const InkCount ink = countInk(window_->statusPanel);
    QCOMPARE(ink.green, 0);
    // The red count of "Ready" is held against the green count of the long sentence. Five letters
    // cover fewer pixels than the sentence did, unless the old text was redrawn in the new colour.
    QVERIFY(ink.red > 0 && ink.red < longInk);
}

// A first start marks the language it shows, so that the menu tells which one is active.
void MainWindowTest::languageMenuHasBothLanguagesTheActiveOneChecked() {
    QCOMPARE(window_->languageMenu->title(), QString("&Language"));
    QStringList names;
    for (QAction* entry : window_->languageMenu->actions()) {
        names << entry->text();
        QVERIFY(entry->isCheckable());
    }
    // Compares the whole list, so the order of the entries and the absence of further ones are
    // checked as well as the names.
    QCOMPARE(names, QStringList({"English", "Russian"}));
    QVERIFY(languageEntry(*window_, "English")->isChecked());
    QVERIFY(!languageEntry(*window_, "Russian")->isChecked());
    // A switch made elsewhere (the settings, the dispatcher) moves the mark as well.
    languages_->setActiveLanguage(LanguageDispatcher::kRussian);
    // The change travels as a posted event, and this path does not go through chooseLanguage,
    // which would deliver it. The macro keeps the event loop running until the mark has moved or
    // the time is up.
    QTRY_VERIFY(languageEntry(*window_, "Russian")->isChecked());
    QVERIFY(!languageEntry(*window_, "English")->isChecked());

    // Russian is already active here. Triggering a checkable action normally toggles it, so
    // choosing the active language again could clear its mark; the mark has to stay.
    chooseLanguage("Russian");
    QVERIFY(languageEntry(*window_, "Russian")->isChecked());
    chooseLanguage("English");
    QVERIFY(languageEntry(*window_, "English")->isChecked());
    QVERIFY(!languageEntry(*window_, "Russian")->isChecked());
}

void MainWindowTest::russianSwitchesEveryWindowAndKeepsSelections() {
    ClientMainWindow& w = *window_;
    // Both choices differ from the defaults, Gray and the first format. If the switch refilled a
    // list and lost the selection, the index checks further down would notice.
    w.cmb_ColorMode->setCurrentIndex(kColor);
    w.cmb_Format->setCurrentIndex(3);

    chooseLanguage("Russian");
    QCOMPARE(languages_->activeLanguage(), LanguageDispatcher::kRussian);

    // Captions, tips and list entries of the main window; its own caption stays.
    QCOMPARE(w.windowTitle(), QString("Norvane Standard Client"));
    QCOMPARE(w.gb_ServerScanner->title(), QString("Серверы и сканеры"));
    QCOMPARE(w.gb_Documents->title(), QString("Документы"));
    QCOMPARE(w.cb_Multiple->text(), QString("&Многостраничное сканирование"));
    QCOMPARE(w.btn_Go->text(), QString("&Сканировать"));
    QCOMPARE(w.btn_Go->toolTip(), QString("Запустить сканирование"));
    QCOMPARE(w.cmb_Server->toolTip(), QString("Доступные серверы"));
    QCOMPARE(w.lbl_Compression->text(), QString("Ка&чество"));
    QCOMPARE(w.menuFile->title(), QString("&Файл"));
    QCOMPARE(w.Action_About->text(), QString("&О программе..."));
    QCOMPARE(w.exitAction->statusTip(), QString("Закрыть приложение"));
    // The entries are translated in place: their order is kept, so the index still means the same
    // colour mode and only the text shown for it changes.
    QCOMPARE(w.cmb_ColorMode->itemText(0), QString("Черно-белое"));
    QCOMPARE(w.cmb_ColorMode->itemText(1), QString("Градации серого"));
    QCOMPARE(w.cmb_ColorMode->currentText(), QString("Цветное"));
    QCOMPARE(w.cmb_ColorMode->currentIndex(), int(kColor));
    QCOMPARE(w.cmb_Format->currentIndex(), 3);
    // Texts without a Russian translation show the English one.
    QCOMPARE(w.languageMenu->title(), QString("&Language"));
    QCOMPARE(w.spd_AddServer->toolTip(), QString("Add new server"));
    QCOMPARE(w.spd_DelServer->toolTip(), QString("Delete selected server"));

    // The dialogs switch with it.
    QCOMPARE(w.aboutBox()->windowTitle(), QString("О программе Norvane"));
    QCOMPARE(w.aboutBox()->closeButton->text(), QString("Закрыть"));
    QCOMPARE(w.pagingDialog()->windowTitle(), QString("Идет сканирование..."));
    QCOMPARE(paging_parts::finishButton(w.pagingDialog())->text(), QString("&Завершить"));
    QCOMPARE(w.addServerDialog()->windowTitle(), QString("Добавление нового сервера"));
    QCOMPARE(w.addServerDialog()->cancelButton->text(), QString("Отмена"));

    // Messages are looked up when shown.
    QCOMPARE(main_window::message(messages::kAddAServer),
             QString("Необходимо добавить как минимум один сервер"));
    // The prefix is the same under Russian: it goes into file names, which should not depend on
    // the language of the windows.
    QCOMPARE(main_window::message(messages::kPageFilePrefix), QString("/img-"));
}

// Passes through Russian first, so the English texts have to be put back rather than merely left
// alone. It samples a group title, a list entry, a dialog caption and a message.
void MainWindowTest::englishComesBack() {
    chooseLanguage("Russian");
    chooseLanguage("English");
    QCOMPARE(languages_->activeLanguage(), LanguageDispatcher::kEnglish);
    QCOMPARE(window_->gb_Documents->title(), QString("Documents"));
    QCOMPARE(window_->cmb_ColorMode->currentText(), QString("Gray"));
    QCOMPARE(paging_parts::pageCaption(window_->pagingDialog())->text(), QString("Page number"));
    QCOMPARE(main_window::message(messages::kReady), QString("Ready"));
}

// The version macro is a string literal that the compiler joins to the prefix before it. The
// prefixes differ in more than their letter: the English one ends in a space, the Russian one does
// not.
void MainWindowTest::aboutBoxShowsVersionFromProgramFile_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("versionLine");
    QTest::addColumn<QString>("caption");
    QTest::newRow("English") << "English"
                             << "v. " NORVANE_TEST_FILE_VERSION << "About Norvane";
    QTest::newRow("Russian") << "Russian"
                             << "в." NORVANE_TEST_FILE_VERSION << "О программе Norvane";
}

void MainWindowTest::aboutBoxShowsVersionFromProgramFile() {
    QFETCH(QString, language);
    QFETCH(QString, versionLine);
    QFETCH(QString, caption);

    chooseLanguage(language);
    AboutBox* about = window_->aboutBox();
    // The box runs its own event loop, so trigger() below does not return until the box is closed.
    // The zero timer must therefore be set beforehand; it fires inside that loop, checks that the
    // box is up and clicks its button.
    QTimer::singleShot(0, about, [about] {
        QVERIFY(about->isVisible());
        about->closeButton->click();
    });
    window_->Action_About->trigger();
    // Reached only after the click has ended the loop. The labels can still be read, because the
    // box is hidden and not destroyed.
    QVERIFY(!about->isVisible());
    QCOMPARE(about->versionLabel->text(), versionLine);
    QCOMPARE(about->windowTitle(), caption);
}

void MainWindowTest::helpOpensThePageOfTheActiveLanguage() {
    // No browser is asked: the page shows in the program's own help window.
    UrlRecorder recorder;
    // Takes over the opening of file addresses for the whole process, so an attempt to hand the
    // page to a browser would land in the recorder, whose list has to be empty at the end.
    QDesktopServices::setUrlHandler("file", &recorder, "open");
    window_->Action_HelpContents->trigger();
    auto* help = window_->findChild<HelpWindow*>("HelpWindow");
    QVERIFY(help != nullptr);
    QVERIFY(help->isVisible());
    // The window must not be modal: the user reads the help while working in the main window, and
    // the F1 key press below has to reach that window.
    QVERIFY(!help->isModal());
    const QDir program(QCoreApplication::applicationDirPath());
    QCOMPARE(help->browser()->source(), QUrl::fromLocalFile(program.filePath("help.html")));
    QVERIFY(help->browser()->toPlainText().contains("Command line"));

    chooseLanguage("Russian");
    // Hidden first, so that its being visible afterwards can only come from F1.
    help->hide();
    QTest::keyClick(window_.get(), Qt::Key_F1);
    QVERIFY(help->isVisible());
    QCOMPARE(help->browser()->source(), QUrl::fromLocalFile(program.filePath("help.ru.html")));
    QVERIFY(help->browser()->toPlainText().contains("Командная строка"));
    // Handlers are global to the process, so this one is withdrawn before other tests run.
    QDesktopServices::unsetUrlHandler("file");
    QVERIFY(recorder.opened.isEmpty());
    // The second request has to reuse the existing window and load the other page into it, not add
    // another window.
    QCOMPARE(window_->findChildren<HelpWindow*>().size(), 1);
}

// The paths in "present" and "expected" are relative to a temporary prefix in which "bin" plays
// the program's folder. The rows fix the order of search: beside the program first, then the share
// folder.
void MainWindowTest::helpPageFoundBesideProgramOrInShareFolder_data() {
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("expected");
    const int english = LanguageDispatcher::kEnglish;
    const int russian = LanguageDispatcher::kRussian;
    QTest::newRow("build tree") << QStringList{"bin/help.html", "bin/help.ru.html"} << russian
                                << "bin/help.ru.html";
    QTest::newRow("installed") << QStringList{"share/norvane/help.html"} << english
                               << "share/norvane/help.html";
    QTest::newRow("beside the program first")
        << QStringList{"bin/help.html", "share/norvane/help.html"} << english << "bin/help.html";
    // With no page anywhere, the result is still a path, the one beside the program in the active
    // language, and not an empty string.
    QTest::newRow("none: beside the program") << QStringList{} << russian << "bin/help.ru.html";
}

void MainWindowTest::helpPageFoundBesideProgramOrInShareFolder() {
    QFETCH(QStringList, present);
    QFETCH(int, language);
    QFETCH(QString, expected);

    QTemporaryDir prefix;
    QVERIFY(prefix.isValid());
    const QDir root(prefix.path());
    QVERIFY(root.mkpath("bin"));
    for (const QString& page : present) {
        // Makes the folder that the page belongs in, for example "share/norvane" for
        // "share/norvane/help.html"; opening a file for writing does not create folders.
        QVERIFY(root.mkpath(QFileInfo(page).path()));
        QFile file(root.filePath(page));
        // Opening for writing creates an empty file, and that is enough: the search goes by
        // whether a page exists, not by what it holds.
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QCOMPARE(helpPagePath(root.filePath("bin"), language), root.filePath(expected));
}

void MainWindowTest::webSiteOpensWithQueryAndIsHiddenWithoutAddress() {
    // Without an address from the build, there is no entry to open a dead page.
    QCOMPARE(window_->Action_NorvaneOnLine->isVisible(), !QString(NORVANE_WEBSITE_URL).isEmpty());

    UrlRecorder recorder;
    // Stands in for the browser, so the test opens nothing on the desktop and can compare the
    // exact address that was asked for.
    QDesktopServices::setUrlHandler("https", &recorder, "open");
    window_->setWebSiteAddress("https://norvane.invalid/client/");
    QVERIFY(window_->Action_NorvaneOnLine->isVisible());
    window_->Action_NorvaneOnLine->trigger();
    window_->setWebSiteAddress(QString());
    QVERIFY(!window_->Action_NorvaneOnLine->isVisible());
    // Calls the action's code directly, past the hidden entry. With an empty address it has to
    // open nothing, which the single recorded address at the end confirms.
    window_->Action_NorvaneOnLineExecute();
    QDesktopServices::unsetUrlHandler("https");

    // One entry for one valid trigger, with the query appended to the address that was set.
    QCOMPARE(recorder.opened, QList<QUrl>{QUrl("https://norvane.invalid/client/?from=app")});
}

void MainWindowTest::folderBrowserFillsTheFolderOnlyWhenConfirmed() {
    QTemporaryDir scans;
    QVERIFY(scans.isValid());
    window_->edt_Folder->setText("typed by hand");

    // Prepares the answer to a folder browser that is not open yet. The browser's event loop runs
    // inside click(), so each call must come before its click. The inner lambda copies the folder
    // and the choice, because this call has returned by the time the timer fires.
    const auto answerBrowser = [this](const QString& folder, bool confirm) {
        QTimer::singleShot(0, window_.get(), [this, folder, confirm] {
            auto* browser = window_->findChild<QFileDialog*>("siBrowseForFolder");
            QVERIFY(browser != nullptr);
            QCOMPARE(browser->windowTitle(), QString("Destination folder"));
            QCOMPARE(browser->labelText(QFileDialog::LookIn), QString("Pick a folder"));
            browser->setDirectory(folder);
            if (confirm) {
                // QFileDialog declares accept() as protected, while QDialog has it public. The
                // cast gets past that, and as the method is virtual, QFileDialog's own version
                // still runs.
                static_cast<QDialog*>(browser)->accept();  // as the Choose button does
            } else {
                browser->reject();
            }
        });
    };

    // The browser is moved to another folder and then cancelled, so a field that followed the
    // browser without confirmation would be caught.
    answerBrowser(scans.path(), false);
    window_->spd_SelectFolder->click();
    QCOMPARE(window_->edt_Folder->text(), QString("typed by hand"));

    answerBrowser(scans.path(), true);
    window_->spd_SelectFolder->click();
    QCOMPARE(window_->edt_Folder->text(), scans.path());
}

void MainWindowTest::folderBrowserStartsAtTypedFolderElseDesktopElseHome() {
    QTemporaryDir home;
    QVERIFY(home.isValid());
    // The environment belongs to the whole process, so the real value is kept and put back once
    // the three browsers have answered.
    const QByteArray realHome = qgetenv("HOME");
    qputenv("HOME", home.path().toLocal8Bit());
    const QDir homeDir(home.path());
    QVERIFY(homeDir.mkpath("scans"));

    QStringList startedIn;
    const auto browse = [&](const QString& typed) {
        window_->edt_Folder->setText(typed);
        // Capturing by reference works here because the timer fires while click() is still
        // running, when the lambda's surroundings exist.
        QTimer::singleShot(0, window_.get(), [&] {
            auto* browser = window_->findChild<QFileDialog*>("siBrowseForFolder");
            QVERIFY(browser != nullptr);
            startedIn << browser->directory().absolutePath();
            browser->reject();
        });
        window_->spd_SelectFolder->click();
    };
    // The order of the three calls matters. The typed folder exists and is used; "gone" does not
    // exist and there is no desktop folder yet, so home is used; then the desktop folder is made,
    // and an empty field leads there.
    browse(homeDir.filePath("scans"));
    browse(homeDir.filePath("gone"));  // no desktop folder yet: home
    QVERIFY(homeDir.mkpath("Desktop"));
    browse(QString());
    // Comes before the comparison, since a failed QCOMPARE leaves the test at once and would skip
    // it.
    qputenv("HOME", realHome);

    QCOMPARE(startedIn,
             QStringList({homeDir.filePath("scans"), home.path(), homeDir.filePath("Desktop")}));
}

void MainWindowTest::pagingDialogCannotBeClosedByTheUser() {
    PagingDialog* paging = window_->pagingDialog();
    // Without this flag Qt adds the usual title bar buttons by itself, and the absence of the
    // hints checked next would prove little.
    QVERIFY(paging->windowFlags() & Qt::CustomizeWindowHint);
    QVERIFY(!(paging->windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                                       Qt::WindowMaximizeButtonHint | Qt::WindowSystemMenuHint)));
    QCOMPARE(paging_parts::pageNumber(paging)->text(), QString(" ..."));

    // Sets a count and a text before the dialog opens. After it is shown the count has to be 0,
    // while the text is left as it was.
    paging->showPageCount(3);
    paging_parts::pageNumber(paging)->setText(" ");
    paging->show();
    QVERIFY(QTest::qWaitForWindowExposed(paging));
    QCOMPARE(paging->minimumSize(), paging->maximumSize());
    QCOMPARE(paging->pageCount(), 0);
    QCOMPARE(paging_parts::pageNumber(paging)->text(), QString(" "));

    // Escape normally rejects a QDialog. Here it has to be ignored; the program itself can still
    // take the dialog away with hide().
    QTest::keyClick(paging, Qt::Key_Escape);
    QVERIFY(paging->isVisible());
    paging->hide();
}

void MainWindowTest::aboutAndAddServerDialogsHaveFixedSize_data() {
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("language");
    // Two languages and two dialogs give four rows, named like "frm_About, English". The dialog
    // strings are object names, which the test hands to findChild. Qt Test stores a const char* as
    // a QString, which suits the columns.
    for (const char* language : {"English", "Russian"}) {
        for (const char* dialog : {"frm_About", "frm_AddServer"}) {
            QTest::addRow("%s, %s", dialog, language) << dialog << language;
        }
    }
}

void MainWindowTest::aboutAndAddServerDialogsHaveFixedSize() {
    QFETCH(QString, dialog);
    QFETCH(QString, language);
    chooseLanguage(language);

    auto* shown = window_->findChild<QDialog*>(dialog);
    QVERIFY(shown != nullptr);
    shown->show();
    QVERIFY(QTest::qWaitForWindowExposed(shown));
    // Equal smallest and largest sizes are what makes a window fixed for the user.
    QCOMPARE(shown->minimumSize(), shown->maximumSize());
    // Fixed, but large enough for its texts in the active language.
    QVERIFY(shown->size().width() >= shown->minimumSizeHint().width());
    QVERIFY(shown->size().height() >= shown->minimumSizeHint().height());
    shown->hide();
}

void MainWindowTest::addServerDialogRefusesEmptyName() {
    AddServerDialog* dialog = window_->addServerDialog();
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QSignalSpy accepted(dialog, &QDialog::accepted);

    QString shownText;
    QString shownCaption;
    // The refusal is a message box that blocks the click further down, so the timer is set first
    // and answers it from inside the box's event loop. The texts are copied out here and compared
    // after the click has returned.
    QTimer::singleShot(0, dialog, [&] {
        auto* box = dialog->findChild<QMessageBox*>();
        QVERIFY(box != nullptr);
        shownText = box->text();
        shownCaption = box->windowTitle();
        QCOMPARE(box->icon(), QMessageBox::NoIcon);
        box->accept();
    });
    dialog->edt_Server->clear();
    dialog->activateWindow();
    // Keyboard focus belongs to the active window, so the check of where the focus returns needs
    // the dialog to be active first.
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    // A click gives the button the focus; after the message it goes back to the name.
    QTest::mouseClick(dialog->addButton, Qt::LeftButton);
    QCOMPARE(shownText, QString("You haven't specified server name or address"));
    QCOMPARE(shownCaption, QString("Error"));
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->focusWidget(), dialog->edt_Server);
    QCOMPARE(accepted.count(), 0);

    // Only a truly empty name is refused. Three spaces are not trimmed and close the dialog as
    // accepted, so no message box appears and no timer is needed.
    dialog->edt_Server->setText("   ");
    dialog->addButton->click();
    QCOMPARE(accepted.count(), 1);
    QVERIFY(!dialog->isVisible());
}

void MainWindowTest::sizeAndPlaceAreRememberedAtClose() {
    // Nothing stored: the program places the window itself.
    QSettings("Keldor Works", "Norvane").remove("WindowGeometry");
    // These windows have a dispatcher of their own, declared first so that it is destroyed after
    // them.
    LanguageDispatcher languages;
    ClientMainWindow first(languages);
    QVERIFY(!restoreWindowGeometry(first));
    // A value that is present but unreadable has to be treated like a missing one: the call
    // reports false.
    QSettings("Keldor Works", "Norvane").setValue("WindowGeometry", "not a geometry");
    QVERIFY(!restoreWindowGeometry(first));

    // The size is taken above the smallest one the layout asks for, so that the layout has no
    // reason to enlarge it.
    window_->setGeometry(QRect(QPoint(40, 60), window_->minimumSizeHint() + QSize(90, 70)));
    // Reads the geometry back instead of reusing the requested one, because the window system may
    // have adjusted it.
    const QRect chosen = window_->geometry();
    // Closing is what stores the geometry. The next window reads it before it is shown, so it
    // opens in the right place at once.
    QVERIFY(window_->close());
    ClientMainWindow next(languages);
    QVERIFY(restoreWindowGeometry(next));
    next.show();
    QVERIFY(QTest::qWaitForWindowExposed(&next));
    QCOMPARE(next.geometry(), chosen);
}

// A maximised window's preview is not left at the size of the smallest window.
void MainWindowTest::aLargerWindowGivesThePreviewItsRoom() {
    ClientMainWindow& w = *window_;
    const QSize small = w.lbl_Preview->size();
    w.resize(w.width() + 600, w.height() + 400);
    // The new size reaches the label through layout events, hence the wait. Of the 400 added
    // pixels of height more than 200 must go to the preview, and of the 600 of width more than
    // 100; other widgets may take the rest.
    QTRY_VERIFY(w.lbl_Preview->height() > small.height() + 200);
    QVERIFY(w.lbl_Preview->width() > small.width() + 100);
    QImage page(850, 1100, QImage::Format_RGB32);
    page.fill(Qt::white);
    w.showPreview(page);
    // The size is divided by the screen's pixel ratio to match widget sizes. On a screen with
    // ratio 2, a pixmap 800 pixels high counts as 400.
    const QSize shown = w.lbl_Preview->pixmap().deviceIndependentSize().toSize();
    // Taller than the label was before, so the page is scaled to the present room; the next check
    // makes sure that it does not overflow it either.
    QVERIFY(shown.height() > small.height());
    QVERIFY(shown.width() <= w.lbl_Preview->width() && shown.height() <= w.lbl_Preview->height());
}

// The classes with Q_OBJECT are defined in a .cpp file, so the generated .moc has to be included
// after them; without it their meta-object code would be missing at link time.
NORVANE_QT_TEST(MainWindowTest);
#include "main_window_test.moc"
