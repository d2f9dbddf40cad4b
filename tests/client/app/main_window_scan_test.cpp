// The main window's network side against a scan server on loopback: the server and scanner lists,
// a scan through the paging dialog, failures, cancel and the one-operation-at-a-time guard.
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QMessageBox>
#include <QProgressBar>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <memory>
#include <vector>

#include "client/app/add_server_dialog.h"
#include "client/app/language_dispatcher.h"
#include "client/app/main_window.h"
#include "client/app/messages.h"
#include "client/app/paging_dialog.h"
#include "tests/client/app/paging_dialog_parts.h"
#include "tests/client/fake_scan_server.h"
#include "tests/eventually.h"
#include "tests/qttest/registered_test.h"

using namespace norvane::client;
using norvane::WireChannel;
using norvane::testing::FakeScanServer;
using norvane::testing::ServedConnection;
using norvane::testing::typedFile;

namespace {

// Milliseconds, as QSignalSpy::wait and the QTRY macros take them. It is an upper limit and no
// delay: a wait that is met earlier returns at once, so a generous value costs time in a failing
// test alone.
constexpr int kTimeout = 10000;
// A server script the test holds back waits for its release longer than any wait of the test.
constexpr std::chrono::seconds kHeldBack{60};

// The loop has no exit of its own; it is left when readRawText throws. Whatever the client still
// sends is read and dropped meanwhile, so the script does not return while the client holds the
// connection open.
void untilClientCloses(ServedConnection& connection) {
    for (;;) {
        connection.wire().readRawText(1);
    }
}

using PreviewScript = std::function<void(ServedConnection&)>;

// Lists test:0 and test:1, once `listing` allows it; a scan connection gets `scan` with its job
// mode; a preview request, after its scanner name and end code, gets `preview`.
FakeScanServer::Script modeServer(std::function<void(ServedConnection&, std::int32_t)> scan,
                                  const std::atomic<bool>* listing = nullptr,
                                  PreviewScript preview = nullptr) {
    // The script holds copies of the functions, so they may be temporaries at the call. `listing`
    // is copied as a bare pointer: the flag has to outlive the server, which a test gets by
    // declaring the flag first.
    return [scan, listing, preview](ServedConnection& connection) {
        WireChannel& wire = connection.wire();
        // The first line tells the connections apart. With "Norvane Pro" the integer after it
        // selects a preview (24) or the scanner list; with another first line it is a scan, and
        // readScanJobHeader carries on from behind that line.
        if (wire.readLine() == "Norvane Pro") {
            if (wire.readInteger() == 24) {
                wire.readLine();
                wire.readInteger();
                // `preview` is empty unless the test passed one, and calling an empty
                // std::function throws std::bad_function_call. A test that starts a preview
                // therefore needs a modeServer with its third argument.
                preview(connection);
                return;
            }
            // Without a flag the list is sent at once. With one, the client's list query stays
            // open until the test sets it, which gives the test time to look at the window while
            // an operation runs.
            if (listing != nullptr) {
                norvane::testing::eventually([listing] { return listing->load(); }, kHeldBack);
            }
            // The count covers the empty line too: three lines are announced and sent, yet the
            // tests find two entries in the scanner box, with "test:0" at index 0. A scanner added
            // here has to raise the count as well.
            wire.writeInteger(3);
            for (const char* line : {"", "test:0", "test:1"}) {
                wire.writeLine(line);
            }
            wire.readInteger();
            return;
        }
        // The job mode comes out of the header and decides what the server has to send. After
        // `scan` returns, the connection is kept until the client closes it, so a script that sent
        // half a file leaves the client waiting for the rest, as the cancel tests need.
        scan(connection, connection.readScanJobHeader());
        untilClientCloses(connection);
    };
}

// For tests in which the job mode makes no difference: it is dropped before `scan` is called. No
// preview script is passed on, so a window on such a server must not start a preview.
FakeScanServer::Script scanServer(std::function<void(ServedConnection&)> scan,
                                  const std::atomic<bool>* listing = nullptr) {
    return modeServer([scan](ServedConnection& connection, std::int32_t) { scan(connection); },
                      listing);
}

// Answers each "y" with "havepage" and takes another character as the end of the document. The
// page sent then carries the count: two requests and an end give "2 pages", which a test can find
// again in the stored file.
void flatbedPages(ServedConnection& connection) {
    int pages = 0;
    while (connection.wire().readRawText(1) == "y") {
        ++pages;
        connection.wire().writeLine("havepage");
    }
    connection.sendPage(std::to_string(pages) + " pages");
}

// Expected English statuses are looked up by id, so a reworded message does not break the checks.
// The Russian ones are spelled out in the tests, which shows that the language really changed.
QString text(messages::Id id) {
    return main_window::message(id);
}

}  // namespace

// Qt Test runs the private slots: initTestCase once, then init, one test and cleanup for each test
// slot. The servers are locals of the tests while the window is a member, so at the end of a test
// its server goes before cleanup destroys the window, unless the test has reset the window itself.
class MainWindowScanTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void listsLoadWithTheRecentChoicesAndBlockASecondOperation();
    void withoutAStoredChoiceTheFirstScannerIsSelected();
    void serversAreAddedAndDeleted();
    void flatbedDocumentThroughThePagingDialog();
    void failuresAndCancelEndTheJobInTheStatusPanel();
    void numbersAndFolderAreCheckedBeforeConnecting();
    void closingTheWindowWhileTheFolderMessageWaitsEndsTheJob();
    void statusesComeInTheActiveLanguage();
    void storedFilesAreNamedWithWaysToOpenThem();
    void aDocumentOfNoPagesIsNoNetworkFailure();
    void statusAndPagePanelDoNotStayBehind();
    void timedRepetitionCountsDownToTheNextScan();
    void transferProgressTextFitsAtTheSmallestWidth();
    void closingDuringAScanAsksFirst();
    void previewShowsTheServersPictureOrSaysWhyNot();
    void theDeviceAtWorkShowsAMovingBarTheTimeAndCancel();
    void scanWaitsForAScannerAndAnAddedServerIsChosen();
    void anotherServersPreviewGoesAndOpenFailuresAreTold();

  private:
    void storeServers(const QStringList& entries);
    // Shows the window; with servers stored, returns once the start-up scanner list has loaded.
    void openWindow(bool waitForList = true);
    QStringList storedFiles() const { return QDir(folder_->path()).entryList(QDir::Files); }

    // Lives as long as the test object, unlike folder_: the settings path and TEMP are pointed at
    // it once for all tests.
    QTemporaryDir config_;
    // New for each test, so the number of files found in it is the number that test stored.
    std::unique_ptr<QTemporaryDir> folder_;
    // Declared before window_, which is built on a reference to it: members are destroyed in
    // reverse order, so the window goes first. cleanup() keeps the same order by hand.
    std::unique_ptr<LanguageDispatcher> languages_;
    std::unique_ptr<ClientMainWindow> window_;
};

void MainWindowScanTest::initTestCase() {
    QVERIFY(config_.isValid());
    // QSettings::setPath does not affect QSettings objects that already exist, so it has to run
    // before the first one is made, which is in init().
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config_.path());
    // The client's log is looked for in this directory by the first test, so TEMP has to be set
    // before a window is opened.
    qputenv("TEMP", config_.path().toLocal8Bit());
}

void MainWindowScanTest::init() {
    // The settings outlast a test. Without clearing them, a server or a recent choice stored by
    // one test would be loaded by the next one's window, and the tests that expect an empty list
    // or no "LastScanner" would depend on their order.
    QSettings("Keldor Works", "Norvane").clear();
    folder_ = std::make_unique<QTemporaryDir>();
}

void MainWindowScanTest::cleanup() {
    // The window first: it was built on the dispatcher, and destroying it ends what it still has
    // running before the folder is removed. Where a test has already reset the window, this does
    // nothing.
    window_.reset();
    languages_.reset();
    folder_.reset();
}

// The keys count from 1 while the window's indexes count from 0: entries[0] becomes "Server1".
// Keys beyond the given entries are not removed, so a shorter list stored later in the same test
// would leave the old tail behind.
void MainWindowScanTest::storeServers(const QStringList& entries) {
    QSettings settings("Keldor Works", "Norvane");
    for (int n = 0; n < entries.size(); ++n) {
        settings.setValue("Server" + QString::number(n + 1), entries[n]);
    }
}

void MainWindowScanTest::openWindow(bool waitForList) {
    // The assignment destroys the previous dispatcher, so an earlier window must be gone by now.
    // Tests that open a window in a loop reset window_ at the end of each round for this reason.
    languages_ = std::make_unique<LanguageDispatcher>();
    window_ = std::make_unique<ClientMainWindow>(*languages_);
    window_->edt_Folder->setText(folder_->path());
    // The spy is connected before show(), so a list that loads while the window is being exposed
    // is recorded too.
    QSignalSpy loaded(window_.get(), &ClientMainWindow::scannerListLoaded);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    // With no server stored there is no list to wait for. Otherwise the signal may already have
    // come while the wait for exposure ran the event loop; wait() counts new signals alone and
    // would then run into its timeout, hence the look at the recorded ones first. A failed check
    // here returns from this helper and not from the test that called it.
    if (waitForList && window_->cmb_Server->count() > 0) {
        QVERIFY(!loaded.isEmpty() || loaded.wait(kTimeout));
    }
}

void MainWindowScanTest::listsLoadWithTheRecentChoicesAndBlockASecondOperation() {
    std::atomic<bool> listing{false};
    FakeScanServer server(scanServer(flatbedPages, &listing));
    std::string nobody;
    {
        // Gives an address at which nobody listens: the entry's text outlives its server. `server`
        // was made before and is still there, so its entry is a different one. The later "refused
        // the connection" rests on this.
        FakeScanServer gone(scanServer(flatbedPages));
        nobody = gone.entry();
    }
    storeServers({QString::fromStdString(nobody), QString::fromStdString(server.entry())});
    {
        QSettings settings("Keldor Works", "Norvane");
        // Both choices are indexes from 0: 1 means the entry under "Server2" and the scanner
        // "test:1". Neither is the default, so finding them selected shows that they were read.
        settings.setValue("RecentServer", 1);
        settings.setValue("LastScanner", 1);
    }
    // No waiting here: the server holds the list back until `listing` is set below, so waiting for
    // it would time out. For the same reason the spy made after this call cannot have missed the
    // signal.
    openWindow(false);
    ClientMainWindow& w = *window_;
    QSignalSpy loaded(&w, &ClientMainWindow::scannerListLoaded);
    // While the start-up query runs, nothing else may start.
    QVERIFY(w.networkOperationRunning());
    QVERIFY(!w.btn_Go->isEnabled());
    QVERIFY(!w.scanAction->isEnabled());
    QVERIFY(!w.cmb_Server->isEnabled());
    QSignalSpy finished(&w, &ClientMainWindow::scanFinished);
    // Called directly, past the disabled button, since other callers can reach the slot too. The
    // guard inside has to drop the call without reporting a finished scan.
    w.btn_GoClick();
    QCOMPARE(finished.count(), 0);

    listing = true;
    QVERIFY(loaded.wait(kTimeout));
    QVERIFY(w.btn_Go->isEnabled() && w.cmb_Server->isEnabled());
    QCOMPARE(w.cmb_Server->currentIndex(), 1);
    QCOMPARE(w.cmb_Scanner->count(), 2);
    QCOMPARE(w.cmb_Scanner->itemText(0), QString("test:0"));
    QCOMPARE(w.cmb_Scanner->currentIndex(), 1);
    QCOMPARE(w.statusPanel->text(), text(messages::kReady));
    QVERIFY(!w.statusPanel->isError());
    QFile log(QDir(config_.path()).filePath("NorvaneClient.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.readAll().contains("=Traing to receive scanner's list..."));

    // The user picks the unreachable server: its choice is stored, its list fails in red.
    w.cmb_Server->setCurrentIndex(0);
    // QComboBox::setCurrentIndex does not emit the signal of a user's choice, so the test sets the
    // index and calls the slot itself. Both are needed: the box has to show what the slot is told.
    w.cmb_ServerSelect(0);
    QVERIFY(loaded.wait(kTimeout));
    // The value was 1 at the start, so 0 here is the new choice. It is stored although the server
    // cannot be reached: storing does not wait for the list.
    QCOMPARE(QSettings("Keldor Works", "Norvane").value("RecentServer").toInt(), 0);
    QCOMPARE(w.cmb_Scanner->count(), 0);
    QVERIFY(w.statusPanel->text().startsWith(text(messages::kCannotReachServer)));
    QVERIFY2(w.statusPanel->text().contains("refused the connection"),
             qPrintable(w.statusPanel->text()));
    QVERIFY(w.statusPanel->isError());

    // Back to the working server: its first scanner is selected, the stored choice kept.
    w.cmb_Server->setCurrentIndex(1);
    w.cmb_ServerSelect(1);
    QVERIFY(loaded.wait(kTimeout));
    QCOMPARE(w.cmb_Scanner->currentIndex(), 0);
    QCOMPARE(QSettings("Keldor Works", "Norvane").value("LastScanner").toInt(), 1);
}

void MainWindowScanTest::withoutAStoredChoiceTheFirstScannerIsSelected() {
    FakeScanServer server(scanServer(flatbedPages));
    storeServers({QString::fromStdString(server.entry())});
    openWindow();
    QCOMPARE(window_->cmb_Scanner->count(), 2);
    QCOMPARE(window_->cmb_Scanner->currentIndex(), 0);
    // Selecting the first scanner by default must not count as a choice of the user, so nothing is
    // written for it.
    QVERIFY(!QSettings("Keldor Works", "Norvane").contains("LastScanner"));
}

void MainWindowScanTest::serversAreAddedAndDeleted() {
    FakeScanServer server(scanServer(flatbedPages));
    openWindow();
    ClientMainWindow& w = *window_;
    QCOMPARE(w.statusPanel->text(), text(messages::kAddAServer));
    QSignalSpy loaded(&w, &ClientMainWindow::scannerListLoaded);

    // Queued before the call that opens the dialog: spd_AddServerClick lets the event loop run,
    // and the timer then fills in the dialog and presses its button in the user's place.
    QTimer::singleShot(0, &w, [&] {
        w.addServerDialog()->edt_Server->setText(QString::fromStdString(server.entry()));
        w.addServerDialog()->addButton->click();
    });
    w.spd_AddServerClick();
    QVERIFY(loaded.wait(kTimeout));
    QCOMPARE(QSettings("Keldor Works", "Norvane").value("Server1").toString(),
             QString::fromStdString(server.entry()));
    QCOMPARE(w.cmb_Server->count(), 1);
    QCOMPARE(w.cmb_Scanner->count(), 2);

    // "No" keeps the server; "Yes" removes it and the list is empty again.
    for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
        // The question has to be answered while spd_DelServerClick is still running, since the
        // checks after the loop follow it with no event loop in between. A timer queued beforehand
        // fires inside the question's own loop. A failed check in here leaves the lambda alone,
        // not the test.
        QTimer::singleShot(0, &w, [&w, answer] {
            auto* question = w.findChild<QMessageBox*>("DeleteServerQuestion");
            QVERIFY(question != nullptr);
            QCOMPARE(question->text(), text(messages::kDeleteServerQuestion));
            QCOMPARE(question->windowTitle(), text(messages::kDeletingServer));
            question->button(answer)->click();
        });
        w.spd_DelServerClick();
    }
    QCOMPARE(w.cmb_Server->count(), 0);
    QVERIFY(!QSettings("Keldor Works", "Norvane").contains("Server1"));
    QCOMPARE(w.statusPanel->text(), text(messages::kAddAServer));
    QCOMPARE(w.cmb_Scanner->count(), 2);  // the last list stays
}

void MainWindowScanTest::flatbedDocumentThroughThePagingDialog() {
    FakeScanServer server(scanServer(flatbedPages));
    storeServers({QString::fromStdString(server.entry())});
    openWindow();
    ClientMainWindow& w = *window_;
    w.cb_Multiple->setChecked(true);
    w.rb_OneFile->setChecked(true);
    w.cmb_Format->setCurrentIndex(w.cmb_Format->findText("PDF (Portable Document Format)"));

    PagingDialog* paging = w.pagingDialog();
    // The title bar offers no button to close or hide the dialog, so the user ends the document by
    // a button that says what becomes of it.
    QVERIFY(!(paging->windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                                       Qt::WindowMaximizeButtonHint)));
    QSignalSpy finished(&w, &ClientMainWindow::scanFinished);
    w.btn_Go->click();
    QVERIFY(!w.btn_Go->isEnabled());
    // An enabled "Next" is the sign that the job has connected and can ask for a page; a visible
    // dialog alone is not enough to start clicking.
    QTRY_VERIFY_WITH_TIMEOUT(paging->isVisible() && paging_parts::nextButton(paging)->isEnabled(),
                             kTimeout);
    QVERIFY(paging->isModal());
    for (const char* count : {"1", "2"}) {
        // The click disables the button at once, so waiting for it to be enabled again is waiting
        // for the server's "havepage". The page number and pageCount() are compared after that,
        // when both have moved on together.
        paging_parts::nextButton(paging)->click();
        QTRY_VERIFY_WITH_TIMEOUT(paging_parts::nextButton(paging)->isEnabled(), kTimeout);
        QCOMPARE(paging_parts::pageNumber(paging)->text(), QString(count));
        QCOMPARE(paging->pageCount(), QString(count).toInt());
    }
    // The dialog's button ends the document and keeps it; the status bar's discards.
    QCOMPARE(paging_parts::finishButton(paging)->text(), QString("&Finish"));
    QCOMPARE(w.btn_Cancel->text(), QString("Cancel"));
    // Ends the server's loop after two requests, so it sends "2 pages" as the document. The file
    // compared at the end must hold exactly what typedFile makes of that text for PDF, which shows
    // that one file came out of both pages.
    paging_parts::finishButton(paging)->click();
    QVERIFY(finished.wait(kTimeout));
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QCOMPARE(finished.at(0).at(1).toString(), QString());
    QVERIFY(!paging->isVisible());
    // The number is reset to a single space, not to an empty text, so the next document does not
    // open with the old count.
    QCOMPARE(paging_parts::pageNumber(paging)->text(), QString(" "));
    QVERIFY(w.btn_Go->isEnabled());
    const QStringList files = storedFiles();
    QCOMPARE(files.size(), 1);
    QVERIFY(files[0].startsWith("img_") && files[0].endsWith(".pdf"));
    QFile file(folder_->filePath(files[0]));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray::fromStdString(typedFile("PDF", "2 pages")));
}

void MainWindowScanTest::failuresAndCancelEndTheJobInTheStatusPanel() {
    // One way for a job to end without a file. `flatbed` selects the job that goes through the
    // paging dialog, and `user` acts once the job has started. `failureText` is the second
    // argument of scanFinished: it is empty for a cancel, and the status is then not shown as an
    // error.
    struct Case {
        const char* what;
        std::function<void(ServedConnection&)> scan;
        bool flatbed;
        std::function<void(ClientMainWindow&)> user;
        QString failureText;
        QString lastStatus;
    };
    // 8 MiB in all: the two letters "BM" and 8388606 filler bytes. The cases announce twice that,
    // 16777216 bytes, and send this half, so the transfer is visibly under way and cannot finish
    // before the user acts.
    const std::string bigPart = "BM" + std::string((8 << 20) - 2, 'x');
    // The -1 of the first case stands for "no file". In this single-page job it is reported as a
    // failure to reach the server; after a document without pages the same answer is no failure,
    // as aDocumentOfNoPagesIsNoNetworkFailure checks.
    const std::vector<Case> cases{
        {"server without a file", [](ServedConnection& c) { c.wire().writeInteger(-1); }, false,
         [](ClientMainWindow&) {}, text(messages::kCannotReachServer),
         text(messages::kCannotReachServer)},
        {"cancel during the transfer",
         [&](ServedConnection& c) {
             c.wire().writeInteger(static_cast<std::int32_t>(bigPart.size() * 2));
             c.wire().writeRawText(bigPart);
         },
         false,
         [](ClientMainWindow& w) {
             QTRY_VERIFY_WITH_TIMEOUT(w.transferProgress->isVisible(), kTimeout);
             QVERIFY(w.btn_Cancel->isVisible());
             w.btn_Cancel->click();
         },
         QString(), text(messages::kCancelled)},
        {"Escape during the transfer",
         [&](ServedConnection& c) {
             c.wire().writeInteger(static_cast<std::int32_t>(bigPart.size() * 2));
             c.wire().writeRawText(bigPart);
         },
         false,
         [](ClientMainWindow& w) {
             QTRY_VERIFY_WITH_TIMEOUT(w.transferProgress->isVisible(), kTimeout);
             // The key goes to the window itself and not to the Cancel button, so it has to work
             // wherever the focus is in the window.
             QTest::keyClick(&w, Qt::Key_Escape);
         },
         QString(), text(messages::kCancelled)},
        {"the dialog's Cancel while the server does not answer",
         [](ServedConnection& c) { c.wire().readRawText(1); }, true,
         [](ClientMainWindow& w) {
             PagingDialog* paging = w.pagingDialog();
             QTRY_VERIFY_WITH_TIMEOUT(
                 paging->isVisible() && paging_parts::nextButton(paging)->isEnabled(), kTimeout);
             // The server takes the request and never answers, so "Next" stays disabled. The other
             // button has to remain usable and, with a page outstanding, gives the job up instead
             // of finishing the document.
             paging_parts::nextButton(paging)->click();
             QVERIFY(!paging_parts::nextButton(paging)->isEnabled());
             QVERIFY(paging_parts::finishButton(paging)->isEnabled());
             paging_parts::finishButton(paging)->click();
         },
         QString(), text(messages::kCancelled)},
    };
    for (const Case& c : cases) {
        FakeScanServer server(scanServer(c.scan));
        storeServers({QString::fromStdString(server.entry())});
        openWindow();
        ClientMainWindow& w = *window_;
        if (c.flatbed) {
            w.cb_Multiple->setChecked(true);
            w.rb_OneFile->setChecked(true);
        }
        QSignalSpy finished(&w, &ClientMainWindow::scanFinished);
        w.btn_GoClick();
        c.user(w);
        // wait() returns for a signal that arrives after it was called. This holds because each
        // `user` function returns right after its click or key press, without running the event
        // loop again. The case's name is printed on failure, as the line is the same for all of
        // them.
        QVERIFY2(finished.wait(kTimeout), c.what);
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QCOMPARE(finished.at(0).at(1).toString(), c.failureText);
        QCOMPARE(w.statusPanel->text(), c.lastStatus);
        // A failure is told as an error, a cancel is not: the user asked for it.
        QCOMPARE(w.statusPanel->isError(), !c.failureText.isEmpty());
        QVERIFY2(storedFiles().isEmpty(), c.what);
        QVERIFY(!w.transferProgress->isVisible() && !w.btn_Cancel->isVisible());
        QVERIFY(!w.pagingDialog()->isVisible());
        QVERIFY(w.btn_Go->isEnabled());
        // Before the next round, while this round's server still exists: openWindow replaces the
        // dispatcher that this window uses.
        window_.reset();
    }
}

void MainWindowScanTest::numbersAndFolderAreCheckedBeforeConnecting() {
    FakeScanServer server(scanServer(flatbedPages));
    storeServers({QString::fromStdString(server.entry())});
    openWindow();
    ClientMainWindow& w = *window_;
    QSignalSpy finished(&w, &ClientMainWindow::scanFinished);

    w.cmb_Resolution->setEditText("abc");
    w.btn_GoClick();
    // No wait is needed: the wrong number is found inside btn_GoClick, before a job starts, and
    // the signal comes during the call. The missing folder below is told by the job, so that part
    // has to wait.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(1).toString(), QString("'abc' is not a valid integer value"));
    QVERIFY(w.statusPanel->isError());

    w.cmb_Resolution->setCurrentIndex(0);
    w.edt_Folder->setText(folder_->filePath("missing"));
    w.btn_GoClick();
    QMessageBox* box = nullptr;
    // Looked up anew on each try, because the box is made some time after the click. The test for
    // null comes first, so isVisible() is not called on a box that does not exist yet.
    QTRY_VERIFY_WITH_TIMEOUT(
        (box = w.findChild<QMessageBox*>("FolderMissingMessage")) != nullptr && box->isVisible(),
        kTimeout);
    QCOMPARE(box->text(), text(messages::kFolderMissing));
    QCOMPARE(box->windowTitle(), text(messages::kError));
    // The job waits for the message to be seen.
    QCOMPARE(finished.count(), 1);
    box->accept();
    QVERIFY(finished.wait(kTimeout));
    QCOMPARE(finished.at(1).at(1).toString(), text(messages::kFolderMissing));
    QCOMPARE(w.statusPanel->text(), text(messages::kFolderMissing));
    QVERIFY(w.statusPanel->isError());
    // The listing connection only: no scan connection was made.
    QVERIFY(server.waitForConnections(1));
    QCOMPARE(server.connections().size(), std::size_t{1});
}

// The job waits while the user reads the message of the missing folder; a window closed meanwhile
// (its session cancels and waits for the worker) ends that wait instead of waiting on it.
void MainWindowScanTest::closingTheWindowWhileTheFolderMessageWaitsEndsTheJob() {
    FakeScanServer server(scanServer(flatbedPages));
    storeServers({QString::fromStdString(server.entry())});
    openWindow();
    window_->edt_Folder->setText(folder_->filePath("missing"));
    window_->btn_GoClick();
    QTRY_VERIFY_WITH_TIMEOUT(window_->findChild<QMessageBox*>("FolderMissingMessage") != nullptr,
                             kTimeout);
    QVERIFY(window_->findChild<QMessageBox*>("FolderMissingMessage")->isVisible());
    // The check is that this returns at all: the job is still waiting for the message to be seen,
    // and a destructor that waited for the job without ending that wait would hang here.
    window_.reset();
    // The listing connection only: the job never reached the server.
    QVERIFY(server.waitForConnections(1));
    QCOMPARE(server.connections().size(), std::size_t{1});
}

void MainWindowScanTest::statusesComeInTheActiveLanguage() {
    FakeScanServer server(modeServer([](ServedConnection& c, std::int32_t mode) {
        // Mode 2 is what the window sends with "multiple" and the feeder both checked. The server
        // then sends 1, the page number and the page for each sheet, and 0 after the last one.
        // Another mode gets a single page without these numbers.
        if (mode == 2) {
            c.wire().writeInteger(1);
            c.wire().writeInteger(1);
            c.sendPage("page");
            c.wire().writeInteger(0);
        } else {
            c.sendPage("image");
        }
    }));
    storeServers({QString::fromStdString(server.entry())});
    openWindow();
    ClientMainWindow& w = *window_;
    // After openWindow, which makes a new dispatcher each time; a language set before it would be
    // lost.
    languages_->setActiveLanguage(LanguageDispatcher::kRussian);
    QSignalSpy finished(&w, &ClientMainWindow::scanFinished);

    // A job ends naming its stored file in the active language.
    w.btn_GoClick();
    QVERIFY(finished.wait(kTimeout));
    // Compared by its beginning, since the stored file's name follows and differs from run to run.
    QVERIFY2(w.statusPanel->text().startsWith("Сохранён"), qPrintable(w.statusPanel->text()));

    w.cb_Multiple->setChecked(true);
    w.cb_Adf->setChecked(true);
    w.btn_GoClick();
    QVERIFY(finished.wait(kTimeout));
    QVERIFY2(w.statusPanel->text().startsWith("Сохранён"), qPrintable(w.statusPanel->text()));
    // One file per job: the feeder job had one page, and the single scan before it stored the
    // other.
    QCOMPARE(storedFiles().size(), 2);
}

void MainWindowScanTest::storedFilesAreNamedWithWaysToOpenThem() {
    FakeScanServer server(scanServer([](ServedConnection& c) { c.sendPage("image"); }));
    storeServers({QString::fromStdString(server.entry())});
    openWindow();
    ClientMainWindow& w = *window_;
    QStringList notified;
    // Collects the notifications instead of showing them on the desktop, each as "title: body" in
    // one string.
    w.setDesktopNotifier([&notified](const QString& title, const QString& body) {
        notified << title + ": " + body;
    });
    QVERIFY(!w.btn_OpenFile->isVisible() && !w.btn_OpenFolder->isVisible());
    QSignalSpy finished(&w, &ClientMainWindow::scanFinished);

    // Watched: the status says where the file went and offers to open it, no notification.
    w.activateWindow();
    // activateWindow is a request that the window system carries out later. Whether a notification
    // is sent depends on the window being active, so the scan must not start before that is
    // settled.
    QTRY_VERIFY_WITH_TIMEOUT(w.isActiveWindow(), kTimeout);
    w.btn_GoClick();
    QVERIFY(!w.btn_OpenFile->isVisible());
    QVERIFY(finished.wait(kTimeout));
    const QStringList files = storedFiles();
    QCOMPARE(files.size(), 1);
    const QString path = QDir(folder_->path()).filePath(files[0]);
    // The window's own storedFiles() gives full paths, the test's helper of the same name gives
    // bare file names.
    QCOMPARE(w.storedFiles(), QStringList{path});
    QVERIFY(w.statusPanel->text().contains(files[0]));
    QVERIFY(w.statusPanel->text().contains(QDir::toNativeSeparators(folder_->path())));
    QVERIFY(!w.statusPanel->isError());
    QVERIFY(w.btn_OpenFile->isVisible() && w.btn_OpenFolder->isVisible());
    QCOMPARE(w.btn_OpenFile->toolTip(), path);
    QVERIFY(notified.isEmpty());

    // The user works in another window meanwhile: the desktop is told.
    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    QTRY_VERIFY_WITH_TIMEOUT(!w.isActiveWindow(), kTimeout);
    w.btn_GoClick();
    QVERIFY(finished.wait(kTimeout));
    // One notification after two scans: the first ran while the window was active and told its
    // result in the status alone.
    QCOMPARE(notified.size(), 1);
    QVERIFY(notified[0].startsWith("Scan finished: Stored "));
}

void MainWindowScanTest::aDocumentOfNoPagesIsNoNetworkFailure() {
    // As the scan server does: no page, no file, and "no file" is its answer.
    FakeScanServer server(scanServer([](ServedConnection& c) {
        while (c.wire().readRawText(1) == "y") {
            c.wire().writeLine("havepage");
        }
        c.wire().writeInteger(-1);
    }));
    storeServers({QString::fromStdString(server.entry())});
    openWindow();
    ClientMainWindow& w = *window_;
    w.cb_Multiple->setChecked(true);
    w.rb_OneFile->setChecked(true);
    QSignalSpy finished(&w, &ClientMainWindow::scanFinished);

    // "Finish" before any page; then the timer with Quantity 0.
    for (const bool timed : {false, true}) {
        // The two rounds reach "no pages" differently: without the timer the user presses "Finish"
        // at once, with it a quantity of 0 asks for no page. Either way the server sees no "y" and
        // answers -1.
        w.cb_UseTimer->setChecked(timed);
        w.edt_Quantity->setText("0");
        if (!timed) {
            // Queued before the job starts; it runs once the event loop does, and waits there
            // until the dialog accepts clicks. The timed round must not queue it, because nobody
            // has to finish that document.
            QTimer::singleShot(0, &w, [&w] {
                PagingDialog* paging = w.pagingDialog();
                QTRY_VERIFY_WITH_TIMEOUT(
                    paging->isVisible() && paging_parts::nextButton(paging)->isEnabled(), kTimeout);
                paging_parts::finishButton(w.pagingDialog())->click();
            });
        }
        w.btn_GoClick();
        QVERIFY(finished.wait(kTimeout));
        // The spy keeps the signals of both rounds, so last() is the one of this round. The
        // arguments are the same as for a cancel, false and an empty text; the status tells the
        // two apart.
        QCOMPARE(finished.last().at(0).toBool(), false);
        QCOMPARE(finished.last().at(1).toString(), QString());
        QCOMPARE(w.statusPanel->text(), text(messages::kNothingScanned));
        QVERIFY(!w.statusPanel->isError());
        QVERIFY(storedFiles().isEmpty());
    }
}

void MainWindowScanTest::statusAndPagePanelDoNotStayBehind() {
    // Shared with the server's script, which waits on it while the test looks at the window. It is
    // set before a job starts and cleared to let that job end.
    std::atomic<bool> hold{false};
    FakeScanServer server(modeServer([&hold](ServedConnection& c, std::int32_t mode) {
        if (mode == 2) {
            // Ten pages, so that the panel has to make room for a number of two digits.
            for (int page = 1; page <= 10; ++page) {
                c.wire().writeInteger(1);
                c.wire().writeInteger(page);
                c.sendPage("page");
            }
            // Held after the tenth page and before the closing 0: the job cannot end until the
            // test has seen "Page # 10", which disappears with the job.
            norvane::testing::eventually([&hold] { return !hold; }, kHeldBack);
            c.wire().writeInteger(0);
            return;
        }
        norvane::testing::eventually([&hold] { return !hold; }, kHeldBack);
        c.sendPage("image");
    }));
    storeServers({QString::fromStdString(server.entry())});
    openWindow();
    ClientMainWindow& w = *window_;
    QSignalSpy finished(&w, &ClientMainWindow::scanFinished);

    // The status shown follows a language switch.
    QCOMPARE(w.statusPanel->text(), text(messages::kReady));
    languages_->setActiveLanguage(LanguageDispatcher::kRussian);
    QTRY_COMPARE_WITH_TIMEOUT(w.statusPanel->text(), QString("Ожидание"), kTimeout);
    languages_->setActiveLanguage(LanguageDispatcher::kEnglish);
    QTRY_COMPARE_WITH_TIMEOUT(w.statusPanel->text(), text(messages::kReady), kTimeout);

    // A feeder job's page number shows while the job runs, beside the whole status, and goes
    // with the job.
    w.cb_Multiple->setChecked(true);
    w.cb_Adf->setChecked(true);
    hold = true;
    w.btn_GoClick();
    QTRY_COMPARE_WITH_TIMEOUT(w.pagePanel->text(), QString("Page # 10"), kTimeout);
    QVERIFY(w.pagePanel->isVisible());
    // The page panel begins no further left than where the status ends, so a long status is not
    // covered by it.
    QVERIFY(w.pagePanel->geometry().left() >= w.statusPanel->geometry().right());
    hold = false;
    QVERIFY(finished.wait(kTimeout));
    QCOMPARE(w.pagePanel->text(), QString());
    QVERIFY(!w.pagePanel->isVisible());
    w.cb_Adf->setChecked(false);
    w.cb_Multiple->setChecked(false);
    hold = true;
    w.btn_GoClick();
    // The second job has no page numbers. It is held back by the server while this is checked, so
    // a number left over from the feeder job would still be seen here.
    QCOMPARE(w.pagePanel->text(), QString());
    hold = false;
    QVERIFY(finished.wait(kTimeout));
}

void MainWindowScanTest::timedRepetitionCountsDownToTheNextScan() {
    FakeScanServer server(scanServer([](ServedConnection& c) { c.sendPage("image"); }));
    storeServers({QString::fromStdString(server.entry())});
    openWindow();
    ClientMainWindow& w = *window_;
    w.cb_Multiple->setChecked(true);
    w.cb_UseTimer->setChecked(true);
    // Two scans, three seconds apart. After the first one the status counts 3, then 2. Each text
    // stands for about a second, long enough for the repeated checks below to meet it.
    w.edt_Quantity->setText("2");
    w.edt_Delay->setText("3");
    QSignalSpy finished(&w, &ClientMainWindow::scanFinished);
    w.btn_GoClick();
    QTRY_COMPARE_WITH_TIMEOUT(w.statusPanel->text(), QString("1 of 2, next in 3 s"), kTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(w.statusPanel->text(), QString("1 of 2, next in 2 s"), kTimeout);
    // Switched in the middle of the countdown: the text has to change language without a new scan
    // or a restart of the count.
    languages_->setActiveLanguage(LanguageDispatcher::kRussian);
    QTRY_VERIFY_WITH_TIMEOUT(w.statusPanel->text().startsWith("1 из 2"), kTimeout);
    // One signal for the whole repetition, after its second scan, so both files are there by now.
    QVERIFY(finished.wait(kTimeout));
    QCOMPARE(storedFiles().size(), 2);
}

void MainWindowScanTest::transferProgressTextFitsAtTheSmallestWidth() {
    // A 600 dpi colour page: 65379 KB, shown while the first 17722 KB have arrived.
    constexpr std::int32_t kTotal = 65379 * 1024;
    const std::string arrived = "BM" + std::string(17722 * 1024 - 2, 'x');
    std::atomic<bool> sent{false};
    FakeScanServer server(scanServer([&](ServedConnection& c) {
        c.wire().writeInteger(kTotal);
        c.wire().writeRawText(arrived);
        // Set once the whole first part is written. The test asks for it together with the bar's
        // value, because the width is worth measuring when the text shows its final and longest
        // figures.
        sent = true;
    }));
    storeServers({QString::fromStdString(server.entry())});
    for (const int language : {LanguageDispatcher::kEnglish, LanguageDispatcher::kRussian}) {
        openWindow();
        ClientMainWindow& w = *window_;
        languages_->setActiveLanguage(language);
        QSignalSpy finished(&w, &ClientMainWindow::scanFinished);
        w.btn_GoClick();
        // The progress is reported per thousandth: at the last one of what was sent, the text
        // shows its final figures.
        QTRY_VERIFY_WITH_TIMEOUT(
            sent && w.transferProgress->isVisible() &&
                w.transferProgress->value() ==
                    static_cast<int>(static_cast<std::int64_t>(arrived.size()) * 1000 / kTotal),
            kTimeout);
        QProgressBar* bar = w.transferProgress;
        // Asks the style how much room it leaves for the text inside the bar, with the bar's
        // present state. The option is filled by hand, as QProgressBar's own method for it is
        // protected. It is a lambda because the answer changes when the window is resized.
        const auto labelWidth = [bar] {
            QStyleOptionProgressBar option;
            option.initFrom(bar);
            option.minimum = bar->minimum();
            option.maximum = bar->maximum();
            option.progress = bar->value();
            option.text = bar->text();
            option.textVisible = true;
            option.textAlignment = bar->alignment();
            return bar->style()->subElementRect(QStyle::SE_ProgressBarLabel, &option, bar).width();
        };
        const int needed = bar->fontMetrics().horizontalAdvance(bar->text());
        // The smallest width the window can take; asked for again while what the window shows
        // still changes its smallest size.
        QTRY_VERIFY_WITH_TIMEOUT((w.resize(1, 1), w.width() == w.minimumSizeHint().width()),
                                 kTimeout);
        QVERIFY2(needed <= labelWidth(),
                 qPrintable(QString("%1 in %2 px").arg(bar->text()).arg(labelWidth())));
        // The rest of the announced bytes never comes, so the job has to be called off for
        // finished to arrive.
        w.cancelNetworkOperation();
        QVERIFY(finished.wait(kTimeout));
        // Otherwise the next language's round would take the flag of this one for its own and
        // could measure too early.
        sent = false;
        window_.reset();
    }
}

void MainWindowScanTest::closingDuringAScanAsksFirst() {
    FakeScanServer server(scanServer([](ServedConnection& c) { c.wire().readRawText(1); }));
    storeServers({QString::fromStdString(server.entry())});
    openWindow();
    ClientMainWindow& w = *window_;
    QSignalSpy finished(&w, &ClientMainWindow::scanFinished);
    w.btn_GoClick();
    QVERIFY(w.scanRunning());
    // "No" comes first, since it leaves the window open and the scan running for the second
    // question.
    for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
        QString asked;
        QTimer::singleShot(0, &w, [&w, &asked, answer] {
            auto* question = w.findChild<QMessageBox*>("QuitDuringScanQuestion");
            QVERIFY(question != nullptr);
            asked = question->text();
            question->button(answer)->click();
        });
        // close() runs the question's event loop, in which the queued timer answers it, and
        // returns whether the window was closed. An empty `asked` would mean that it closed or
        // refused without asking.
        const bool closed = w.close();
        QVERIFY(!asked.isEmpty());
        QCOMPARE(closed, answer == QMessageBox::Yes);
        QCOMPARE(w.isVisible(), answer == QMessageBox::No);
    }
    // The closed window is hidden but still owned by window_, so it can be used on. The scan has
    // to be over before the last check, which expects no question.
    w.cancelNetworkOperation();
    QVERIFY(finished.wait(kTimeout));
    // Without a scan running the window closes without a question.
    w.show();
    QVERIFY(w.close());
}

void MainWindowScanTest::previewShowsTheServersPictureOrSaysWhyNot() {
    QImage page(85, 110, QImage::Format_RGB32);
    page.fill(Qt::white);
    QByteArray bmp;
    QBuffer buffer(&bmp);
    QVERIFY(page.save(&buffer, "BMP"));
    // Read by the preview script on each connection: 0 sends the picture, another value ends the
    // script with nothing sent.
    std::atomic<int> answer{0};
    FakeScanServer server(modeServer([](ServedConnection&, std::int32_t) {}, nullptr,
                                     [&](ServedConnection& c) {
                                         if (answer == 0) {
                                             c.wire().writeInteger(100);
                                             c.sendFile(bmp.toStdString());
                                         }
                                         // Otherwise: the scanner did not open, nothing is sent.
                                     }));
    storeServers({QString::fromStdString(server.entry())});
    openWindow();
    ClientMainWindow& w = *window_;
    QVERIFY(w.lbl_Preview->pixmap().isNull());
    w.btn_Preview->click();
    // A preview counts as a network operation like a scan, so no scan may start beside it.
    QVERIFY(!w.btn_Go->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!w.lbl_Preview->pixmap().isNull(), kTimeout);
    // Waited for apart from the picture: the picture can show before the operation is over and the
    // buttons are free again.
    QTRY_VERIFY_WITH_TIMEOUT(w.btn_Go->isEnabled(), kTimeout);
    QCOMPARE(w.statusPanel->text(), text(messages::kReady));
    // In the units of the label's own size. On a scaled display the pixmap has more pixels than
    // the label has units, and its plain size would seem not to fit.
    const QSize shown = w.lbl_Preview->pixmap().deviceIndependentSize().toSize();
    QVERIFY(shown.width() <= w.lbl_Preview->width() && shown.height() <= w.lbl_Preview->height());
    // Compares the proportions without dividing. A height of 100 would ask for a width of 77.27;
    // rounded to 77 it gives 8470 against 8500, a difference of 30. The limit of 110 allows the
    // width to be off by one.
    QVERIFY(std::abs(shown.width() * 110 - shown.height() * 85) <= 110);  // proportions kept

    answer = 1;
    w.btn_Preview->click();
    QTRY_VERIFY_WITH_TIMEOUT(w.btn_Go->isEnabled() && w.statusPanel->isError(), kTimeout);
    // The server was reached but had no picture, so the user must be told something else than that
    // the connection failed.
    QVERIFY(w.statusPanel->text() != text(messages::kCannotReachServer));
    QVERIFY(!w.lbl_Preview->pixmap().isNull());  // the last picture stays
}

// A page that takes long to scan shows that the device is at work, for how long, and that it
// can be called off; a cancel says so.
void MainWindowScanTest::theDeviceAtWorkShowsAMovingBarTheTimeAndCancel() {
    std::atomic<bool> release{false};
    // The server's script ends whatever the test's checks found.
    struct Release {
        std::atomic<bool>& release;
        ~Release() { release = true; }
    };
    FakeScanServer server(scanServer([&release](ServedConnection& c) {
        norvane::testing::eventually([&release] { return release.load(); }, kHeldBack);
        c.sendPage("image");
    }));
    // Declared after the server and therefore destroyed before it. When a check fails and the test
    // returns early, the script is let go first, and the server's end does not have to wait for
    // one that is held back.
    const Release released{release};
    storeServers({QString::fromStdString(server.entry())});
    openWindow();
    ClientMainWindow& w = *window_;
    QSignalSpy finished(&w, &ClientMainWindow::scanFinished);
    QVERIFY(!w.scanActivity->isVisible());

    w.btn_GoClick();
    QTRY_VERIFY_WITH_TIMEOUT(w.scanActivity->isVisible(), kTimeout);
    // A QProgressBar whose minimum and maximum are both 0 shows a busy indicator instead of a
    // percentage.
    QCOMPARE(w.scanActivity->maximum(), 0);  // moving, with no end to show
    QVERIFY(w.scanTime->isVisible() && w.btn_Cancel->isVisible());
    // The page is held back until this text has been seen, so the clock has time to reach its
    // first second.
    QTRY_COMPARE_WITH_TIMEOUT(w.scanTime->text(), QString("Scanning 0:01"), kTimeout);
    release = true;
    QVERIFY(finished.wait(kTimeout));
    QVERIFY(finished.at(0).at(0).toBool());
    QVERIFY(!w.scanActivity->isVisible() && !w.scanTime->isVisible());

    // Before the second job starts, or its page would come at once and leave nothing to cancel.
    release = false;
    languages_->setActiveLanguage(LanguageDispatcher::kRussian);
    w.btn_GoClick();
    QTRY_VERIFY_WITH_TIMEOUT(w.scanActivity->isVisible(), kTimeout);
    QVERIFY(w.scanTime->text().startsWith(QString::fromUtf8("Сканирование")));
    w.btn_Cancel->click();
    QVERIFY(finished.wait(kTimeout));
    QCOMPARE(w.statusPanel->text(), QString::fromUtf8("Отменено"));
    QVERIFY(!w.statusPanel->isError());
    QVERIFY(!w.scanActivity->isVisible() && !w.scanTime->isVisible());
    // The script of the cancelled scan may still be waiting on the flag; this lets it go on.
    release = true;
}

// "Scan" waits for a scanner to scan with, and a server just added is the one chosen.
void MainWindowScanTest::scanWaitsForAScannerAndAnAddedServerIsChosen() {
    std::string nobody;
    {
        FakeScanServer gone(scanServer(flatbedPages));
        nobody = gone.entry();
    }
    FakeScanServer server(scanServer(flatbedPages));
    storeServers({QString::fromStdString(nobody)});
    // Returns although the server does not exist: scannerListLoaded is sent for a list that failed
    // as well.
    openWindow();
    ClientMainWindow& w = *window_;
    QCOMPARE(w.cmb_Scanner->count(), 0);
    QVERIFY(!w.btn_Go->isEnabled() && !w.scanAction->isEnabled() && !w.btn_Preview->isEnabled());
    // Started all the same (the command line does), the scan fails with why the list is empty.
    QSignalSpy finished(&w, &ClientMainWindow::scanFinished);
    w.btn_GoClick();
    // Checked without a wait: with no scanner to scan with, the failure is reported inside
    // btn_GoClick, and its text is the reason the list is empty.
    QCOMPARE(finished.size(), 1);
    QVERIFY(finished.at(0).at(1).toString().startsWith(text(messages::kCannotReachServer)));

    QSignalSpy loaded(&w, &ClientMainWindow::scannerListLoaded);
    QTimer::singleShot(0, &w, [&] {
        w.addServerDialog()->edt_Server->setText(QString::fromStdString(server.entry()));
        w.addServerDialog()->addButton->click();
    });
    w.spd_AddServerClick();
    QVERIFY(loaded.wait(kTimeout));
    QCOMPARE(w.cmb_Server->currentText(), QString::fromStdString(server.entry()));
    // The added server is stored behind the unreachable one, at index 1, and becomes the recent
    // choice without being picked in the box.
    QCOMPARE(QSettings("Keldor Works", "Norvane").value("RecentServer").toInt(), 1);
    QCOMPARE(w.cmb_Scanner->count(), 2);
    QVERIFY(w.btn_Go->isEnabled() && w.scanAction->isEnabled());
}

void MainWindowScanTest::anotherServersPreviewGoesAndOpenFailuresAreTold() {
    QImage page(85, 110, QImage::Format_RGB32);
    page.fill(Qt::white);
    QByteArray bmp;
    QBuffer buffer(&bmp);
    QVERIFY(page.save(&buffer, "BMP"));
    FakeScanServer server(modeServer([](ServedConnection& c, std::int32_t) { c.sendPage("image"); },
                                     nullptr,
                                     [&](ServedConnection& c) {
                                         c.wire().writeInteger(100);
                                         c.sendFile(bmp.toStdString());
                                     }));
    // The same address twice: for the window these are two entries, so changing from one to the
    // other is a change of server, and both lists load without a second fake.
    storeServers({QString::fromStdString(server.entry()), QString::fromStdString(server.entry())});
    openWindow();
    ClientMainWindow& w = *window_;
    QSignalSpy loaded(&w, &ClientMainWindow::scannerListLoaded);
    w.cmb_Scanner->setCurrentIndex(0);
    w.btn_PreviewClick();
    QTRY_VERIFY_WITH_TIMEOUT(!w.lbl_Preview->pixmap().isNull(), kTimeout);
    w.cmb_Server->setCurrentIndex(1);
    w.cmb_ServerSelect(1);
    // Checked before the new list has loaded: the picture belongs to the server just left and has
    // to go at once.
    QVERIFY(w.lbl_Preview->pixmap().isNull());
    QVERIFY(loaded.wait(kTimeout));

    // A scan's file that no program of the desktop opens: the user learns where it is.
    QSignalSpy finished(&w, &ClientMainWindow::scanFinished);
    // The preview and the new list both keep "Scan" disabled; a click before they are over would
    // be dropped.
    QTRY_VERIFY_WITH_TIMEOUT(w.btn_Go->isEnabled(), kTimeout);
    w.btn_GoClick();
    QVERIFY(finished.wait(kTimeout));
    QVERIFY(w.btn_OpenFolder->isVisible());
    // Stands in for the desktop and reports that nothing could open the folder, so no program is
    // started and the window has to name the path itself.
    w.setDesktopOpener([](const QUrl&) { return false; });
    w.btn_OpenFolder->click();
    QVERIFY(w.statusPanel->isError());
    QVERIFY2(w.statusPanel->text().contains(QDir::toNativeSeparators(folder_->path())),
             qPrintable(w.statusPanel->text()));
    // An error in the status of its own has no open buttons beside it.
    w.cmb_ServerSelect(0);
    QVERIFY(!w.btn_OpenFile->isVisible() && !w.btn_OpenFolder->isVisible());
    // Lets the query end while the server still exists; as a local it goes before cleanup destroys
    // the window.
    QVERIFY(loaded.wait(kTimeout));
}

// The class has Q_OBJECT and is defined in a .cpp file, so the output of moc has to be included
// after it, as the line below does.
NORVANE_QT_TEST(MainWindowScanTest);
#include "main_window_scan_test.moc"
