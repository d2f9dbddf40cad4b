// The main window's network side against a scan server on loopback: the server and scanner lists,
// a scan through the paging dialog, failures, cancel and the one-operation-at-a-time guard.
#include <QDir>
#include <QMessageBox>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "client/app/add_server_dialog.h"
#include "client/app/language_dispatcher.h"
#include "client/app/main_window.h"
#include "client/app/messages.h"
#include "client/app/paging_dialog.h"
#include "tests/client/fake_scan_server.h"
#include "tests/qttest/registered_test.h"

using namespace norvane::client;
using norvane::WireChannel;
using norvane::testing::FakeScanServer;
using norvane::testing::ServedConnection;

namespace {

// In milliseconds, for each wait on the window or on one of its signals.
constexpr int kTimeout = 10000;

// Keeps the connection open until the client ends it. The only way out is the WireError of a
// failed read, which FakeScanServer catches around the script.
void untilClientCloses(ServedConnection& connection) {
    for (;;) {
        connection.wire().readRawText(1);
    }
}

// Lists test:0 and test:1, once `listing` allows it; a scan connection gets `scan` with its job
// mode.
FakeScanServer::Script modeServer(std::function<void(ServedConnection&, std::int32_t)> scan,
                                  const std::atomic<bool>* listing = nullptr) {
    // The script outlives this call, so `scan` is copied into it. `listing` stays a pointer: the
    // flag must outlive the server that runs the script.
    return [scan, listing](ServedConnection& connection) {
        WireChannel& wire = connection.wire();
        // The greeting tells the two kinds of connection apart: this one asks for the scanner
        // list, and a connection with another greeting is treated as a scan job.
        if (wire.readLine() == "Norvane Pro") {
            wire.readInteger();
            // Holds the list query open for as long as the test needs to look at the busy window.
            while (listing != nullptr && !*listing) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // Counts the lines that follow, the empty first one included: one empty line and two
            // scanners make 3.
            wire.writeInteger(3);
            for (const char* line : {"", "test:0", "test:1"}) {
                wire.writeLine(line);
            }
            wire.readInteger();
            return;
        }
        // The scanner name, six integers, three characters and the job mode, the same order that
        // ServedConnection::readScanJob() reads after the greeting.
        wire.readLine();
        for (int field = 0; field < 6; ++field) {
            wire.readInteger();
        }
        wire.readRawText(3);
        scan(connection, wire.readInteger());
        // Returning at once would close the connection from the server's side and could cut off a
        // client that is still reading or about to cancel.
        untilClientCloses(connection);
    };
}

FakeScanServer::Script scanServer(std::function<void(ServedConnection&)> scan,
                                  const std::atomic<bool>* listing = nullptr) {
    return modeServer([scan](ServedConnection& connection, std::int32_t) { scan(connection); },
                      listing);
}

void flatbedPages(ServedConnection& connection) {
    int pages = 0;
    // Each "y" asks for one more page; a different byte ends the document. Two "y" and then
    // another byte give a file that reads "2 pages", so the stored content shows how many requests
    // arrived.
    while (connection.wire().readRawText(1) == "y") {
        ++pages;
        connection.wire().writeLine("havepage");
    }
    connection.sendFile(std::to_string(pages) + " pages");
}

QString text(main_window::Message id) {
    return main_window::message(id);
}

}  // namespace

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
    void statusesComeInTheActiveLanguage();

  private:
    void storeServers(const QStringList& entries);
    // Shows the window; with servers stored, returns once the start-up scanner list has loaded.
    void openWindow(bool waitForList = true);
    QStringList storedFiles() const { return QDir(folder_->path()).entryList(QDir::Files); }

    // Holds the settings and the log for the whole run, while the folder, languages and window are
    // made anew for each test.
    QTemporaryDir config_;
    std::unique_ptr<QTemporaryDir> folder_;
    std::unique_ptr<LanguageDispatcher> languages_;
    std::unique_ptr<ClientMainWindow> window_;
};

// Has to run before the first QSettings object is created, since a changed path does not reach
// existing objects.
void MainWindowScanTest::initTestCase() {
    QVERIFY(config_.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config_.path());
    qputenv("TEMP", config_.path().toLocal8Bit());
}

void MainWindowScanTest::init() {
    // Without this, servers and choices stored by the previous test would be loaded by the next
    // window.
    QSettings("Keldor Works", "Norvane").clear();
    folder_ = std::make_unique<QTemporaryDir>();
}

void MainWindowScanTest::cleanup() {
    // The window was built from *languages_, so it is destroyed first.
    window_.reset();
    languages_.reset();
    folder_.reset();
}

void MainWindowScanTest::storeServers(const QStringList& entries) {
    QSettings settings("Keldor Works", "Norvane");
    for (int n = 0; n < entries.size(); ++n) {
        // Keys count from 1 while the list counts from 0: entries[0] becomes "Server1". Keys
        // beyond the given entries are left as they are.
        settings.setValue("Server" + QString::number(n + 1), entries[n]);
    }
}

void MainWindowScanTest::openWindow(bool waitForList) {
    languages_ = std::make_unique<LanguageDispatcher>();
    window_ = std::make_unique<ClientMainWindow>(*languages_);
    // Set after construction, so that it replaces whatever folder the window started with and
    // files land where storedFiles() looks.
    window_->edt_Folder->setText(folder_->path());
    // Has to exist before show(), because the list can load while the window is being exposed.
    QSignalSpy loaded(window_.get(), &ClientMainWindow::scannerListLoaded);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    // With no server there is nothing to query, and waiting for the signal would run into the time
    // limit.
    if (waitForList && window_->cmb_Server->count() > 0) {
        QVERIFY(!loaded.isEmpty() || loaded.wait(kTimeout));
    }
}

void MainWindowScanTest::listsLoadWithTheRecentChoicesAndBlockASecondOperation() {
    // Declared before the server, so that it is still there when the server's script polls it for
    // the last time.
    std::atomic<bool> listing{false};
    FakeScanServer server(scanServer(flatbedPages, &listing));
    std::string nobody;
    {
        // This server is destroyed at the end of the block, which leaves an address whose port no
        // longer has a listener.
        FakeScanServer gone(scanServer(flatbedPages));
        nobody = gone.entry();
    }
    // The unreachable server takes index 0 and the working one index 1.
    storeServers({QString::fromStdString(nobody), QString::fromStdString(server.entry())});
    {
        QSettings settings("Keldor Works", "Norvane");
        // Both stored choices count from 0: the second server, and on it the second scanner,
        // "test:1".
        settings.setValue("RecentServer", 1);
        settings.setValue("LastScanner", 1);
    }
    // The list is held back by `listing`, so waiting for it here could only time out.
    openWindow(false);
    ClientMainWindow& w = *window_;
    QSignalSpy loaded(&w, &ClientMainWindow::scannerListLoaded);
    // While the start-up query runs, nothing else may start.
    QVERIFY(w.networkOperationRunning());
    QVERIFY(!w.btn_Go->isEnabled());
    QVERIFY(!w.scanAction->isEnabled());
    QVERIFY(!w.cmb_Server->isEnabled());
    QSignalSpy finished(&w, &ClientMainWindow::scanFinished);
    // A disabled button ignores clicks, so the handler is called directly to show that it refuses
    // a second operation by itself.
    w.btn_GoClick();
    QCOMPARE(finished.count(), 0);

    // The list could not arrive before this point, so the spy created after openWindow() has
    // missed nothing.
    listing = true;
    QVERIFY(loaded.wait(kTimeout));
    QVERIFY(w.btn_Go->isEnabled() && w.cmb_Server->isEnabled());
    QCOMPARE(w.cmb_Server->currentIndex(), 1);
    QCOMPARE(w.cmb_Scanner->count(), 2);
    QCOMPARE(w.cmb_Scanner->itemText(0), QString("test:0"));
    QCOMPARE(w.cmb_Scanner->currentIndex(), 1);
    QCOMPARE(w.statusPanel->text(), text(main_window::IDS_15));
    QVERIFY(!w.statusPanel->isError());
    // The log is written to the folder that initTestCase() put into TEMP.
    QFile log(QDir(config_.path()).filePath("NorvaneClient.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.readAll().contains("=Traing to receive scanner's list..."));

    // The user picks the unreachable server: its choice is stored, its list fails in red.
    w.cmb_Server->setCurrentIndex(0);
    // Setting the index in code is not a user's choice, so the selection handler is called
    // explicitly as well.
    w.cmb_ServerSelect(0);
    // The spy already holds the signal of the first list; wait() looks only for a new one. The
    // signal comes for a failed list too.
    QVERIFY(loaded.wait(kTimeout));
    QCOMPARE(QSettings("Keldor Works", "Norvane").value("RecentServer").toInt(), 0);
    QCOMPARE(w.cmb_Scanner->count(), 0);
    QCOMPARE(w.statusPanel->text(), text(main_window::IDS_17));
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
    // A selection made by the window itself is not stored as the user's choice.
    QVERIFY(!QSettings("Keldor Works", "Norvane").contains("LastScanner"));
}

void MainWindowScanTest::serversAreAddedAndDeleted() {
    FakeScanServer server(scanServer(flatbedPages));
    // No server is stored, so this returns without waiting for a list.
    openWindow();
    ClientMainWindow& w = *window_;
    QCOMPARE(w.statusPanel->text(), text(main_window::IDS_7));
    QSignalSpy loaded(&w, &ClientMainWindow::scannerListLoaded);

    // Armed before spd_AddServerClick(), so that the dialog is filled in and confirmed from the
    // event loop.
    QTimer::singleShot(0, &w, [&] {
        w.frm_AddServer()->edt_Server->setText(QString::fromStdString(server.entry()));
        w.frm_AddServer()->addButton->click();
    });
    w.spd_AddServerClick();
    QVERIFY(loaded.wait(kTimeout));
    QCOMPARE(QSettings("Keldor Works", "Norvane").value("Server1").toString(),
             QString::fromStdString(server.entry()));
    QCOMPARE(w.cmb_Server->count(), 1);
    QCOMPARE(w.cmb_Scanner->count(), 2);

    // "No" keeps the server; "Yes" removes it and the list is empty again.
    for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
        // spd_DelServerClick() does not return until its question is answered, so the answer must
        // be queued beforehand. It runs inside the question's own event loop, where findChild()
        // can find the open box.
        QTimer::singleShot(0, &w, [&w, answer] {
            auto* question = w.findChild<QMessageBox*>("DeleteServerQuestion");
            QVERIFY(question != nullptr);
            QCOMPARE(question->text(), text(main_window::IDS_28));
            QCOMPARE(question->windowTitle(), text(main_window::IDS_29));
            question->button(answer)->click();
        });
        w.spd_DelServerClick();
    }
    QCOMPARE(w.cmb_Server->count(), 0);
    QVERIFY(!QSettings("Keldor Works", "Norvane").contains("Server1"));
    QCOMPARE(w.statusPanel->text(), text(main_window::IDS_7));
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

    Tfrm_Process* paging = w.frm_Process();
    // Without these title bar buttons the user leaves the dialog through its own buttons, which
    // decide how the job ends.
    QVERIFY(!(paging->windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                                       Qt::WindowMaximizeButtonHint)));
    QSignalSpy finished(&w, &ClientMainWindow::scanFinished);
    w.btn_Go->click();
    // Checked before the event loop turns again: the click itself must block a second scan, not
    // the first answer of the server.
    QVERIFY(!w.btn_Go->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(paging->isVisible() && paging->nextButton->isEnabled(), kTimeout);
    QVERIFY(paging->isModal());
    // Each click asks the server for a page, and "havepage" enables the button again. The label
    // and PageCount must then agree: "1" and 1 after the first round, "2" and 2 after the second.
    for (const char* count : {"1", "2"}) {
        paging->nextButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(paging->nextButton->isEnabled(), kTimeout);
        QCOMPARE(paging->pageNumber->text(), QString(count));
        QCOMPARE(paging->PageCount, QString(count).toInt());
    }
    // With the pages in and no request pending, this button finishes the document: the scan
    // succeeds and the file is stored. While a request is unanswered the same button aborts the
    // job, as the failure cases below show.
    paging->cancelButton->click();
    QVERIFY(finished.wait(kTimeout));
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QCOMPARE(finished.at(0).at(1).toString(), QString());
    QVERIFY(!paging->isVisible());
    // The label is cleared to a single space, not to an empty text, so the next document does not
    // open with the old count.
    QCOMPARE(paging->pageNumber->text(), QString(" "));
    QCOMPARE(w.statusPanel->text(), text(main_window::IDS_15));
    QVERIFY(w.btn_Go->isEnabled());
    const QStringList files = storedFiles();
    QCOMPARE(files.size(), 1);
    QVERIFY(files[0].startsWith("img_") && files[0].endsWith(".pdf"));
    QFile file(folder_->filePath(files[0]));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Shows both that the server saw exactly two page requests and that its bytes were stored
    // unchanged.
    QCOMPARE(file.readAll(), QByteArray("2 pages"));
}

void MainWindowScanTest::failuresAndCancelEndTheJobInTheStatusPanel() {
    // One way for a job to end without a file: what the server does, what the user does meanwhile,
    // and what the window must say afterwards.
    struct Case {
        const char* what;
        std::function<void(ServedConnection&)> scan;
        // Selects the multi-page, one-file options, which bring up the paging dialog.
        bool flatbed;
        std::function<void(ClientMainWindow&)> user;
        // Empty when the user cancelled: that ends the job without success but is not shown as an
        // error.
        QString failureText;
        QString lastStatus;
    };
    // 8 << 20 is 8388608 bytes. The transfer cases announce twice that, 16777216, and send only
    // this half, so the transfer cannot complete and only the user's action can end it.
    const std::string bigPart(8 << 20, 'x');
    const std::vector<Case> cases{
        {"server without a file", [](ServedConnection& c) { c.wire().writeInteger(-1); }, false,
         [](ClientMainWindow&) {}, text(main_window::IDS_17), text(main_window::IDS_17)},
        {"cancel during the transfer",
         [&](ServedConnection& c) {
             c.wire().writeInteger(static_cast<std::int32_t>(bigPart.size() * 2));
             c.wire().writeRawText(bigPart);
         },
         false,
         [](ClientMainWindow& w) {
             // Cancelling before the progress shows would test a job that has not reached its
             // transfer yet.
             QTRY_VERIFY_WITH_TIMEOUT(w.transferProgress->isVisible(), kTimeout);
             QVERIFY(w.btn_Cancel->isVisible());
             w.btn_Cancel->click();
         },
         QString(), text(main_window::IDS_15)},
        {"Escape during the transfer",
         [&](ServedConnection& c) {
             c.wire().writeInteger(static_cast<std::int32_t>(bigPart.size() * 2));
             c.wire().writeRawText(bigPart);
         },
         false,
         [](ClientMainWindow& w) {
             QTRY_VERIFY_WITH_TIMEOUT(w.transferProgress->isVisible(), kTimeout);
             // The key goes to the window itself, so it has to work without the Cancel button
             // being clicked.
             QTest::keyClick(&w, Qt::Key_Escape);
         },
         QString(), text(main_window::IDS_15)},
        {"the dialog's Cancel while the server does not answer",
         [](ServedConnection& c) { c.wire().readRawText(1); }, true,
         [](ClientMainWindow& w) {
             Tfrm_Process* paging = w.frm_Process();
             QTRY_VERIFY_WITH_TIMEOUT(paging->isVisible() && paging->nextButton->isEnabled(),
                                      kTimeout);
             paging->nextButton->click();
             // The script takes the page request and never answers it, so Next stays disabled and
             // Cancel is the one button left to end the job.
             QVERIFY(!paging->nextButton->isEnabled());
             QVERIFY(paging->cancelButton->isEnabled());
             paging->cancelButton->click();
         },
         QString(), text(main_window::IDS_15)},
    };
    for (const Case& c : cases) {
        // Each case has a server of its own, and storing its entry overwrites the "Server1" of the
        // case before.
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
        // wait() sees only signals emitted after its call, so the job must still be ending when
        // c.user() returns.
        QVERIFY2(finished.wait(kTimeout), c.what);
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QCOMPARE(finished.at(0).at(1).toString(), c.failureText);
        QCOMPARE(w.statusPanel->text(), c.lastStatus);
        // The error look goes with a failure text: set for the server without a file, not set for
        // the three cancelled jobs.
        QCOMPARE(w.statusPanel->isError(), !c.failureText.isEmpty());
        QVERIFY2(storedFiles().isEmpty(), c.what);
        QVERIFY(!w.transferProgress->isVisible() && !w.btn_Cancel->isVisible());
        QVERIFY(!w.frm_Process()->isVisible());
        QVERIFY(w.btn_Go->isEnabled());
        // openWindow() replaces languages_ before it replaces the window, so the old window must
        // be gone by then. It also goes while this round's server still exists.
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
    // No wait is needed: the bad number is reported before btn_GoClick() returns.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(1).toString(), QString("'abc' is not a valid integer value"));
    QVERIFY(w.statusPanel->isError());

    // Puts a valid resolution back, so that the folder is the only thing wrong in the second
    // attempt.
    w.cmb_Resolution->setCurrentIndex(0);
    w.edt_Folder->setText(folder_->filePath("missing"));
    QString shownText;
    QString shownCaption;
    // The message box needs an answer while it is open, so this is queued before the scan starts.
    // The texts are copied out because the box may not outlast its closing, and they are compared
    // in the test itself, where a mismatch ends the test.
    QTimer::singleShot(50, &w, [&] {
        auto* box = w.findChild<QMessageBox*>("FolderMissingMessage");
        QVERIFY(box != nullptr);
        shownText = box->text();
        shownCaption = box->windowTitle();
        box->accept();
    });
    w.btn_GoClick();
    QVERIFY(finished.wait(kTimeout));
    QCOMPARE(shownText, text(main_window::IDS_88));
    QCOMPARE(shownCaption, text(main_window::IDS_89));
    // The spy still holds the signal of the first attempt at index 0, so the second attempt is at
    // 1.
    QCOMPARE(finished.at(1).at(1).toString(), text(main_window::IDS_88));
    QCOMPARE(w.statusPanel->text(), text(main_window::IDS_88));
    QVERIFY(w.statusPanel->isError());
    // The listing connection only: no scan connection was made.
    QVERIFY(server.waitForConnections(1));
    // connections() lists connections that have ended, hence the wait before the count.
    QCOMPARE(server.connections().size(), std::size_t{1});
}

void MainWindowScanTest::statusesComeInTheActiveLanguage() {
    FakeScanServer server(modeServer([](ServedConnection& c, std::int32_t mode) {
        // The feeder job arrives with mode 2 and gets two integers, one file and a closing 0,
        // which the window shows as one page. Other modes get a single file.
        if (mode == 2) {
            c.wire().writeInteger(1);
            c.wire().writeInteger(1);
            c.sendFile("page");
            c.wire().writeInteger(0);
        } else {
            c.sendFile("image");
        }
    }));
    storeServers({QString::fromStdString(server.entry())});
    openWindow();
    ClientMainWindow& w = *window_;
    // Switched after the start-up list has loaded, so the statuses checked below are set with the
    // new language active.
    languages_->setActiveLanguage(LanguageDispatcher::kRussian);
    QSignalSpy finished(&w, &ClientMainWindow::scanFinished);

    // The single job ends with the translated "Ready", the feeder job with the fixed one.
    w.btn_GoClick();
    QVERIFY(finished.wait(kTimeout));
    QCOMPARE(w.statusPanel->text(), QString("Ожидание"));

    w.cb_Multiple->setChecked(true);
    w.cb_Adf->setChecked(true);
    w.btn_GoClick();
    // The spy already holds the first scan's signal; wait() returns only for the second one.
    QVERIFY(finished.wait(kTimeout));
    QCOMPARE(w.statusPanel->text(), QString("Ready"));
    QCOMPARE(w.pagePanel->text(), QString("Page # 1"));
    // One file from the single job and one from the feeder job, so the second did not overwrite
    // the first.
    QCOMPARE(storedFiles().size(), 2);
}

NORVANE_QT_TEST(MainWindowScanTest);
#include "main_window_scan_test.moc"
