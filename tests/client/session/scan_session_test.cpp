/*
 * Drives a ScanSession against a scripted flatbed server on the loopback, and checks the date text
 * separately. The scan tests connect to the signals of the session and its worker, start a scan
 * and let QSignalSpy::wait run the event loop until scanEnded; page answers are given from slots
 * called during that wait. The stored files go to one temporary folder shared by the tests, which
 * has to be empty again before the cancel test.
 */
#include "client/session/scan_session.h"

#include <QCoreApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "client/session/date_time_text.h"
#include "tests/client/fake_scan_server.h"
#include "tests/qttest/registered_test.h"

namespace norvane::client {

using testing::FakeScanServer;
using testing::ServedConnection;

namespace {

// A flatbed document server: "havepage" for each "y", the page count as the file.
void flatbedServer(ServedConnection& connection) {
    connection.readScanJob();
    int pages = 0;
    // A byte other than "y" ends the paging. After two "y" the file's body is "2 pages", which
    // lets a test read the number of requested pages from the stored file.
    while (connection.wire().readRawText(1) == "y") {
        ++pages;
        connection.wire().writeLine("havepage");
    }
    connection.sendPage(std::to_string(pages) + " pages");
    // The loop has no exit of its own: it ends when a read throws because the client has gone, and
    // FakeScanServer catches that. The server thus does not close the connection first.
    for (;;) {
        connection.wire().readRawText(1);
    }
}

}  // namespace

class ScanSessionTest : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test runs these slots in the order of their declaration and on one object, so files left
    // in folder_ by one are seen by the next.
    void signalsArriveOnTheOwningThreadAndTheDialogPacesPages();
    void oneOperationAtATime();
    void cancelWhileTheDialogWaitsForTheUser();
    void dateTimeTextFollowsTheLocale();

  private:
    ScanJobSettings flatbedSettings(const FakeScanServer& server) const {
        ScanJobSettings settings;
        settings.serverEntry = server.entry();
        settings.scannerName = "test:0";
        settings.multiple = true;
        settings.oneFile = true;
        settings.fileType = "PDF";
        settings.folder = folder_.path().toStdString();
        return settings;
    }

    QTemporaryDir folder_;
};

void ScanSessionTest::signalsArriveOnTheOwningThreadAndTheDialogPacesPages() {
    FakeScanServer server(flatbedServer);
    ScanSession session;
    QStringList answers;
    // The paging dialog's part: "Next" twice, then "Cancel".
    connect(session.worker(), &ScanWorker::pageAnswerNeeded, this,
            [&](int pagesRequested, bool lastConfirmed) {
                // The context object in the connect call makes Qt run this slot in the test's
                // thread, so answers needs no lock.
                QCOMPARE(QThread::currentThread(), thread());
                QVERIFY(lastConfirmed);
                const bool next = pagesRequested < 2;
                answers << (next ? "next" : "cancel");
                session.answerPage(next);
            });
    QSignalSpy counts(session.worker(), &ScanWorker::pageCountShown);
    QSignalSpy stored(session.worker(), &ScanWorker::pageFileStored);
    QSignalSpy ended(&session, &ScanSession::scanEnded);

    // The spies exist before the scan starts, so no early signal is missed.
    QVERIFY(session.startScan(flatbedSettings(server)));
    QVERIFY(session.running());
    QVERIFY(ended.wait(10000));
    QVERIFY(!session.running());
    QCOMPARE(answers, QStringList({"next", "next", "cancel"}));
    QCOMPARE(counts.count(), 2);
    QCOMPARE(stored.count(), 1);
    QFile file(stored.at(0).at(0).toString());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The server's body is "2 pages" and sendPage puts the PDF start before it, so the expected
    // bytes are built by the same typedFile.
    QCOMPARE(file.readAll(), QByteArray::fromStdString(testing::typedFile("PDF", "2 pages")));
    const auto outcome = ended.at(0).at(0).value<JobOutcome>();
    QCOMPARE(outcome.filesStored, 1);
    QVERIFY(!outcome.failure);
    file.remove();
}

void ScanSessionTest::oneOperationAtATime() {
    FakeScanServer server(flatbedServer);
    ScanSession session;
    connect(session.worker(), &ScanWorker::pageAnswerNeeded, this,
            [&](int, bool) { session.answerPage(false); });
    QSignalSpy ended(&session, &ScanSession::scanEnded);
    QSignalSpy listed(&session, &ScanSession::scannerListEnded);
    QVERIFY(session.startScan(flatbedSettings(server)));
    // The first scan is still running here: it waits for a page answer, and the slot that gives it
    // runs once ended.wait() turns the event loop.
    QVERIFY(!session.startScan(flatbedSettings(server)));
    QVERIFY(!session.startScannerListQuery(QString::fromStdString(server.entry())));
    QVERIFY(ended.wait(10000));
    // A refused query must not report an end either.
    QCOMPARE(listed.count(), 0);
    // Clears what the job stored, because the cancel test expects an empty folder.
    for (const QString& name : QDir(folder_.path()).entryList(QDir::Files)) {
        QFile::remove(folder_.filePath(name));
    }
}

void ScanSessionTest::cancelWhileTheDialogWaitsForTheUser() {
    FakeScanServer server(flatbedServer);
    ScanSession session;
    // Cancels in place of answering, so the job has to leave its wait for the user without an
    // answerPage call.
    connect(session.worker(), &ScanWorker::pageAnswerNeeded, this, [&] { session.cancel(); });
    QSignalSpy ended(&session, &ScanSession::scanEnded);
    QVERIFY(session.startScan(flatbedSettings(server)));
    QVERIFY(ended.wait(10000));
    const auto outcome = ended.at(0).at(0).value<JobOutcome>();
    QVERIFY(outcome.cancelled);
    QCOMPARE(outcome.filesStored, 0);
    QVERIFY(QDir(folder_.path()).entryList(QDir::Files).isEmpty());
}

void ScanSessionTest::dateTimeTextFollowsTheLocale() {
    const QDateTime afternoon(QDate(2008, 12, 13), QTime(14, 22, 1));
    // Exactly midnight is the special case: the text then holds the date alone, without 00:00:00.
    const QDateTime midnight(QDate(2008, 12, 13), QTime(0, 0, 0));
    const QLocale german(QLocale::German, QLocale::Germany);
    QCOMPARE(localDateTimeText(afternoon, german), std::string("13.12.08 14:22:01"));
    QCOMPARE(localDateTimeText(midnight, german), std::string("13.12.08"));
    const QLocale american(QLocale::English, QLocale::UnitedStates);
    QCOMPARE(localDateTimeText(afternoon, american), std::string("12/13/08 2:22:01 PM"));
}

}  // namespace norvane::client

NORVANE_QT_GUILESS_TEST(norvane::client::ScanSessionTest);
#include "scan_session_test.moc"
