// The real client window, offscreen, against the real headless server on SANE's test backend.
#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "client/app/document_view.h"
#include "client/app/language_dispatcher.h"
#include "client/app/main_window.h"
#include "client/app/paging_dialog.h"
#include "tests/client/app/paging_dialog_parts.h"
#include "tests/free_port.h"
#include "tests/qttest/registered_test.h"
#include "tests/server/e2e/server_process.h"

using namespace norvane::client;
using norvane::testing::ServerProcess;

namespace {

// In milliseconds, for each single wait and not for a whole test.
constexpr int kTimeout = 60000;

// A file that cannot be opened gives empty contents, so the callers' startsWith checks fail
// instead of passing by accident.
QByteArray contentsOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

// init() builds a new server, destination folder and window for every test and cleanup() takes
// them down, so no test sees another's files or window. Only the settings folder lasts for the
// whole class, and init() empties the settings in it.
class ClientEndToEndTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void scannerListOfTheTestBackend();
    void twoPageFlatbedPdf();
    void tenFeederJpegFiles();
    void previewOfTheTestBackend();
    void bothSidesOnAOneSidedScannerIsToldBeforeTheScan();
    void flatbedDocumentsEditedInTheDocumentView_data();
    void flatbedDocumentsEditedInTheDocumentView();

  private:
    // Starts a scan and returns when it has finished, failing the test if it was unsuccessful.
    // `whileRunning` is called between the click and the wait; tests of flatbed documents use it
    // to work the paging dialog, without which their scan would not end.
    void scanAndWait(const std::function<void()>& whileRunning = {});

    QTemporaryDir config_;
    std::unique_ptr<ServerProcess> server_;
    std::unique_ptr<QTemporaryDir> folder_;
    std::unique_ptr<LanguageDispatcher> languages_;
    std::unique_ptr<ClientMainWindow> window_;
};

void ClientEndToEndTest::initTestCase() {
    QVERIFY(config_.isValid());
    // Keeps the tests away from the settings of the user who runs them. It has to come before the
    // first QSettings object, as objects that already exist keep their path.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config_.path());
    qputenv("TEMP", config_.path().toLocal8Bit());
}

void ClientEndToEndTest::init() {
    server_ = std::make_unique<ServerProcess>();
    folder_ = std::make_unique<QTemporaryDir>();
    {
        // The block ends the life of this object, which writes its values out, before the window
        // is built below.
        QSettings settings("Keldor Works", "Norvane");
        // Drops what the window of an earlier test may have stored in the shared settings folder.
        settings.clear();
        settings.setValue("Server1", "127.0.0.1:" + QString::number(server_->port()));
    }
    languages_ = std::make_unique<LanguageDispatcher>();
    window_ = std::make_unique<ClientMainWindow>(*languages_);
    // The spy is connected before the window is shown, so a list that loads quickly is not missed.
    QSignalSpy loaded(window_.get(), &ClientMainWindow::scannerListLoaded);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    // wait() returns true only for a signal that arrives while it waits; the first half covers one
    // that came during the exposure wait.
    QVERIFY(!loaded.isEmpty() || loaded.wait(kTimeout));
    window_->edt_Folder->setText(folder_->path());
    window_->cmb_Scanner->setCurrentIndex(0);
    window_->cmb_Resolution->setEditText("50");
}

void ClientEndToEndTest::cleanup() {
    // The window goes first: it was built on a reference to the language dispatcher and is a
    // client of the server. The server is then asked to stop with no window left, and must exit
    // with 0.
    window_.reset();
    languages_.reset();
    QCOMPARE(server_->stop(), 0);
    server_.reset();
    folder_.reset();
}

void ClientEndToEndTest::scanAndWait(const std::function<void()>& whileRunning) {
    QSignalSpy finished(window_.get(), &ClientMainWindow::scanFinished);
    window_->btn_Go->click();
    if (whileRunning) {
        whileRunning();
    }
    // The signal may already have come while `whileRunning` was handling events, so the spy is
    // looked at before waiting.
    QVERIFY(!finished.isEmpty() || finished.wait(kTimeout));
    // The signal's first argument tells success, the second is the message, printed here when the
    // scan failed.
    QVERIFY2(finished.at(0).at(0).toBool(), qPrintable(finished.at(0).at(1).toString()));
}

void ClientEndToEndTest::scannerListOfTheTestBackend() {
    QCOMPARE(window_->cmb_Scanner->count(), 2);
    QCOMPARE(window_->cmb_Scanner->itemText(0), QString("test:0"));
    QCOMPARE(window_->cmb_Scanner->itemText(1), QString("test:1"));
    QCOMPARE(window_->statusPanel->text(), QString("Ready"));
}

void ClientEndToEndTest::twoPageFlatbedPdf() {
    ClientMainWindow& w = *window_;
    w.cb_Multiple->setChecked(true);
    w.rb_OneFile->setChecked(true);
    // findText wants the exact item text and gives -1 when there is none, which would leave no
    // format selected.
    w.cmb_Format->setCurrentIndex(w.cmb_Format->findText("PDF (Portable Document Format)"));
    PagingDialog* paging = w.pagingDialog();
    scanAndWait([paging] {
        for (int page = 1; page <= 2; ++page) {
            // Next is clickable when the dialog is ready for another page. The check is retried
            // while events are handled, so the window keeps working during the wait.
            QTRY_VERIFY_WITH_TIMEOUT(
                paging->isVisible() && paging_parts::nextButton(paging)->isEnabled(), kTimeout);
            paging_parts::nextButton(paging)->click();
        }
        // Waits for the second page to be done before finishing; the page number then shows that
        // both clicks counted.
        QTRY_VERIFY_WITH_TIMEOUT(paging_parts::nextButton(paging)->isEnabled(), kTimeout);
        QCOMPARE(paging_parts::pageNumber(paging)->text(), QString("2"));
        paging_parts::finishButton(paging)->click();
    });
    const QStringList files = QDir(folder_->path()).entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    // One file for all pages is named img_...; page files are named img-<number>_... instead.
    QVERIFY(files[0].startsWith("img_") && files[0].endsWith(".pdf"));
    const QString pdf = folder_->filePath(files[0]);
    QVERIFY(contentsOf(pdf).startsWith("%PDF"));

    const QString qpdf = QStandardPaths::findExecutable("qpdf");
    // Only the checks that need qpdf are left out without it; the file's count, name and first
    // bytes have been tested by now.
    if (qpdf.isEmpty()) {
        QSKIP("qpdf is not installed: the document's structure is not checked");
    }
    QCOMPARE(QProcess::execute(qpdf, {"--check", pdf}), 0);
    QProcess pages;
    pages.start(qpdf, {"--show-npages", pdf});
    QVERIFY(pages.waitForFinished());
    // qpdf prints the number followed by a line break, which trimmed() removes.
    QCOMPARE(pages.readAllStandardOutput().trimmed(), QByteArray("2"));
}

void ClientEndToEndTest::tenFeederJpegFiles() {
    ClientMainWindow& w = *window_;
    w.cb_Multiple->setChecked(true);
    w.cb_Adf->setChecked(true);
    w.rb_MultiFile->setChecked(true);
    w.cmb_Format->setCurrentIndex(w.cmb_Format->findText("JPG (JPEG)"));
    scanAndWait();
    QStringList files = QDir(folder_->path()).entryList(QDir::Files);
    QCOMPARE(files.size(), 10);
    for (int page = 1; page <= 10; ++page) {
        // The underscore belongs to the prefix: without it "img-1" would also match the file of
        // page 10.
        const QString prefix = "img-" + QString::number(page) + "_";
        const auto found = std::find_if(files.begin(), files.end(), [&](const QString& name) {
            return name.startsWith(prefix) && name.endsWith(".JPG");
        });
        QVERIFY2(found != files.end(), qPrintable(prefix));
        // FF D8 is the marker that starts every JPEG stream.
        QVERIFY(contentsOf(folder_->filePath(*found)).startsWith("\xFF\xD8"));
    }
    // The page number went with the job; the status names where the last page went.
    QVERIFY(w.pagePanel->text().isEmpty());
    QVERIFY(w.statusPanel->text().startsWith("Stored 10 files, the last img-10_"));
}

// The server's own preview command, fetched through the command connection, shows in the window.
void ClientEndToEndTest::previewOfTheTestBackend() {
    ClientMainWindow& w = *window_;
    w.btn_Preview->click();
    // The button is enabled again when the preview is over, whether it worked or not; the next
    // line tells the two apart and prints the window's message.
    QTRY_VERIFY_WITH_TIMEOUT(w.btn_Preview->isEnabled(), kTimeout);
    QVERIFY2(!w.statusPanel->isError(), qPrintable(w.statusPanel->text()));
    QVERIFY(!w.lbl_Preview->pixmap().isNull());
    // The server is free again: a scan follows at once.
    scanAndWait();
}

// SANE's test scanner has no duplex: the server knows it, and the window says so as soon as
// "Both sides" is checked, not after a scan that quietly scanned one side.
void ClientEndToEndTest::bothSidesOnAOneSidedScannerIsToldBeforeTheScan() {
    const std::uint16_t port = norvane::testing::freeLoopbackPort();
    // A second server beside the one from init(), so both of its ports are given explicitly: the
    // free one, and for eSCL the one 10 above it.
    ServerProcess server(
        {}, {"--port", std::to_string(port), "--escl-port", std::to_string(port + 10)});
    {
        QSettings settings("Keldor Works", "Norvane");
        // Only the address is replaced. The window built below reads it, while window_ was built
        // earlier with the first server's.
        settings.setValue("Server1", "127.0.0.1:" + QString::number(server.port()));
    }
    ClientMainWindow w(*languages_);
    QSignalSpy loaded(&w, &ClientMainWindow::scannerListLoaded);
    w.show();
    QVERIFY(!loaded.isEmpty() || loaded.wait(kTimeout));
    w.cmb_Scanner->setCurrentIndex(0);
    w.cb_Multiple->setChecked(true);
    w.cb_Adf->setChecked(true);
    // The label must still be hidden here; otherwise its appearance below would not prove that
    // checking "Both sides" caused it.
    QVERIFY(!w.lbl_OneSided->isVisible());
    w.cb_Duplex->setChecked(true);
    // The server lists its eSCL devices a moment after it starts.
    QTRY_VERIFY_WITH_TIMEOUT(w.lbl_OneSided->isVisible(), kTimeout);
    w.cb_Duplex->setChecked(false);
    QVERIFY(!w.lbl_OneSided->isVisible());
    QCOMPARE(server.stop(), 0);
}

// Three pages of the real server's flatbed document, the second deleted, the third turned and
// moved to the front in the document view: the saved file is a valid document of two pages.
void ClientEndToEndTest::flatbedDocumentsEditedInTheDocumentView_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("check");
    // Each row is a separate run with its own init() and cleanup(). The second column is a shell
    // command to which the test appends the quoted file name.
    QTest::newRow("PDF") << "PDF (Portable Document Format)"
                         << "qpdf --check";
    QTest::newRow("TIFF") << "TIFF (Tag Image File Format)"
                          << "tiffinfo -D";
}

void ClientEndToEndTest::flatbedDocumentsEditedInTheDocumentView() {
    QFETCH(QString, format);
    QFETCH(QString, check);
    ClientMainWindow& w = *window_;
    w.cb_Multiple->setChecked(true);
    w.rb_OneFile->setChecked(true);
    w.cmb_ColorMode->setCurrentIndex(2);
    w.cmb_Format->setCurrentIndex(w.cmb_Format->findText(format));
    PagingDialog* paging = w.pagingDialog();
    scanAndWait([paging] {
        for (int page = 1; page <= 3; ++page) {
            QTRY_VERIFY_WITH_TIMEOUT(
                paging->isVisible() && paging_parts::nextButton(paging)->isEnabled(), kTimeout);
            paging_parts::nextButton(paging)->click();
        }
        QTRY_VERIFY_WITH_TIMEOUT(paging_parts::nextButton(paging)->isEnabled(), kTimeout);
        paging_parts::finishButton(paging)->click();
    });
    QVERIFY(w.btn_EditPages->isVisible());
    w.btn_EditPages->click();
    DocumentView* view = w.documentView();
    QTRY_VERIFY(view->isVisible());
    QCOMPARE(view->lst_Pages->count(), 3);
    // The list goes from pages 1, 2, 3 to 1, 3 by this deletion. Index 1 below is therefore the
    // third page, and a single step to the left brings it to the front.
    view->lst_Pages->item(1)->setSelected(true);
    view->deleteSelected();
    // Turning and moving act on the selection, so it is emptied first to hold the one page
    // selected next.
    view->lst_Pages->clearSelection();
    view->lst_Pages->item(1)->setSelected(true);
    view->turnRight();
    view->moveLeft();
    QVERIFY(view->save());
    const QString file = w.storedFiles().constFirst();
    // Goes through sh because the row holds a command with its option, and the output is
    // redirected.
    QCOMPARE(QProcess::execute("sh", {"-c", check + " '" + file + "' > /dev/null"}), 0);
    QCOMPARE(view->lst_Pages->count(), 2);
    // Labels follow the position: the page now in front was the third when the document was
    // scanned.
    QCOMPARE(view->lst_Pages->item(0)->text(), QString("Page 1"));
    view->close();
}

// The include below brings in moc's output for the class above, needed here because a Q_OBJECT
// class is defined in a source file and not in a header.
NORVANE_QT_TEST(ClientEndToEndTest);
#include "client_e2e_test.moc"
