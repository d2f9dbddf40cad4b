// The scan the command line starts once the start-up lists are in, and what follows it: the
// window closed by "close" with the settings saved, left open after a failure, and in an
// unattended run the program's end with its exit status.
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <cstdio>
#include <memory>

#include "client/app/language_dispatcher.h"
#include "client/app/main_window.h"
#include "client/core/command_line.h"
#include "tests/client/fake_scan_server.h"
#include "tests/client/private_settings_store.h"
#include "tests/qttest/registered_test.h"

using norvane::WireChannel;
using norvane::client::ClientMainWindow;
using norvane::client::LanguageDispatcher;
using norvane::testing::FakeScanServer;
using norvane::testing::ServedConnection;
using norvane::testing::typedFile;

namespace {

constexpr int kTimeout = 10000;

// What the program writes on one of its standard streams while this lives: the stream goes to a
// temporary file and comes back at text().
class CapturedStream {
  public:
    // Works on the descriptor, not on the FILE object, so output that bypasses stdio is caught
    // too. The flush sends text buffered earlier to the original stream before the switch, and
    // saved_ keeps a duplicate of the original descriptor for restore().
    explicit CapturedStream(std::FILE* stream) : stream_(stream), fd_(fileno(stream)) {
        // The temporary file has no descriptor to redirect to until it is opened.
        file_.open();
        std::fflush(stream_);
        saved_ = ::dup(fd_);
        ::dup2(file_.handle(), fd_);
    }
    // Puts the stream back even if text() was not called.
    ~CapturedStream() { restore(); }
    // Ends the capture: what is written afterwards goes to the original stream again. The seek is
    // needed because the duplicated descriptor shares its position with file_, which stands at the
    // end of what was written.
    QString text() {
        restore();
        file_.seek(0);
        return QString::fromLocal8Bit(file_.readAll());
    }

  private:
    // Runs once; later calls find saved_ at -1 and do nothing, so text() followed by the
    // destructor is fine. The flush has to come before the descriptor is switched back, or text
    // still in the buffer would land on the original stream instead of in the file.
    void restore() {
        if (saved_ >= 0) {
            std::fflush(stream_);
            ::dup2(saved_, fd_);
            ::close(saved_);
            saved_ = -1;
        }
    }

    std::FILE* stream_;
    int fd_;
    // The duplicate of the original descriptor while the stream is redirected, -1 once it is
    // restored.
    int saved_ = -1;
    QTemporaryFile file_;
};

// Lists two scanners; a scan job gets one file, or the connection closes before any answer.
FakeScanServer::Script scanServer(bool scanSucceeds) {
    return [scanSucceeds](ServedConnection& connection) {
        WireChannel& wire = connection.wire();
        if (wire.readLine() == "Norvane Pro") {
            wire.readInteger();
            wire.writeInteger(3);
            for (const char* line : {"", "test:0", "test:1"}) {
                wire.writeLine(line);
            }
            wire.readInteger();
            return;
        }
        connection.readScanJobHeader();
        if (!scanSucceeds) {
            return;
        }
        connection.sendPage("BM page");
        for (;;) {
            wire.readRawText(1);
        }
    };
}

// Lists one scanner and answers flatbed pages one by one; the document's file names its pages.
FakeScanServer::Script flatbedServer() {
    return [](ServedConnection& connection) {
        WireChannel& wire = connection.wire();
        if (wire.readLine() == "Norvane Pro") {
            wire.readInteger();
            wire.writeInteger(2);
            wire.writeLine("");
            wire.writeLine("test:0");
            wire.readInteger();
            return;
        }
        connection.readScanJobHeader();
        int pages = 0;
        while (wire.readRawText(1) == "y") {
            ++pages;
            wire.writeLine("havepage");
        }
        connection.sendPage(std::to_string(pages) + " pages");
        for (;;) {
            wire.readRawText(1);
        }
    };
}

// A file that cannot be opened reads as empty, so callers compare with text that is not empty.
QString fileText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
}

}  // namespace

class MainWindowCommandLineScanTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { qputenv("TEMP", QDir::tempPath().toLocal8Bit()); }
    // Each row starts from an empty store, so a value found there afterwards was written by the
    // row itself or by its window.
    void init() { PrivateSettingsStore::clear(); }

    void startAndClose_data();
    void startAndClose();
    void unattendedRunAsksNobody_data();
    void unattendedRunAsksNobody();

  private:
    PrivateSettingsStore store_;
};

// With a user present, the window closes only if both arguments are given and the scan succeeds.
// Unattended, it closes after the scan either way, with or without /close=1, and the exit status
// alone tells success (0) from failure (1). Rows that start no scan keep status 0 and leave no
// files.
void MainWindowCommandLineScanTest::startAndClose_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("unattended");
    QTest::addColumn<bool>("scanSucceeds");
    QTest::addColumn<bool>("scanStarts");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<int>("exitStatus");
    QTest::addColumn<int>("files");

    QTest::newRow("/start=1 /close=1: scan, save and close")
        << QStringList{"/start=1", "/close=1"} << false << true << true << true << 0 << 1;
    QTest::newRow("/start=1 alone: the window stays")
        << QStringList{"/start=1"} << false << true << true << false << 0 << 1;
    QTest::newRow("/close=1 alone does nothing")
        << QStringList{"/close=1"} << false << true << false << false << 0 << 0;
    QTest::newRow("/start=2 does nothing")
        << QStringList{"/start=2", "/close=1"} << false << true << false << false << 0 << 0;
    QTest::newRow("a failed scan leaves the window open, and the status is 1")
        << QStringList{"/start=1", "/close=1"} << false << false << true << false << 1 << 0;
    QTest::newRow("unattended: the program ends after the scan")
        << QStringList{"/start=1"} << true << true << true << true << 0 << 1;
    QTest::newRow("unattended: a failed scan ends it with status 1")
        << QStringList{"/start=1", "/close=1"} << true << false << true << true << 1 << 0;
}

void MainWindowCommandLineScanTest::startAndClose() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, unattended);
    QFETCH(bool, scanSucceeds);
    QFETCH(bool, scanStarts);
    QFETCH(bool, closed);
    QFETCH(int, exitStatus);
    QFETCH(int, files);

    FakeScanServer server(scanServer(scanSucceeds));
    QTemporaryDir folder;
    {
        QSettings settings("Keldor Works", "Norvane");
        settings.setValue("Server1", QString::fromStdString(server.entry()));
        settings.setValue("RecentServer", 0);
        settings.setValue("LastScanner", 0);
    }
    std::vector<std::string> list{"/path=" + folder.path().toStdString()};
    for (const QString& argument : arguments) {
        list.push_back(argument.toStdString());
    }

    LanguageDispatcher languages;
    ClientMainWindow window(languages);
    window.setCommandLineRequest(norvane::client::parseCommandLine(list));
    window.setUnattended(unattended);
    QSignalSpy listLoaded(&window, &ClientMainWindow::scannerListLoaded);
    QSignalSpy scanFinished(&window, &ClientMainWindow::scanFinished);
    auto output = std::make_unique<CapturedStream>(stdout);
    auto errors = std::make_unique<CapturedStream>(stderr);
    window.show();
    const bool loaded = listLoaded.wait(kTimeout);
    const bool ended = !scanStarts || scanFinished.wait(kTimeout);
    const QString printed = output->text();
    const QString failure = errors->text();
    output.reset();
    errors.reset();
    QVERIFY(loaded && ended);
    if (!scanStarts) {
        // The command line is applied as the start-up list ends (or in a call queued then, which
        // comes before one queued now), and a scan it asks for starts there: none runs after
        // that, and the list's connection is the only one the server saw.
        bool queuedNowRan = false;
        QMetaObject::invokeMethod(
            &window, [&queuedNowRan] { queuedNowRan = true; }, Qt::QueuedConnection);
        QTRY_VERIFY(queuedNowRan);
        QVERIFY(!window.scanRunning());
        QVERIFY(server.waitForConnections(1));
        QCOMPARE(scanFinished.count(), 0);
        QCOMPARE(server.connections().size(), std::size_t{1});  // the scanner list only
    }
    // A script learns where the files went, or why there are none, with a window or without.
    const QStringList stored = QDir(folder.path()).entryList(QDir::Files);
    QStringList expectedPaths;
    for (const QString& name : stored) {
        expectedPaths << QDir(folder.path()).filePath(name);
    }
    // The test framework's own messages share standard output; the paths are absolute.
    QCOMPARE(printed.split('\n').filter(QRegularExpression("^/")),
             scanStarts ? expectedPaths : QStringList());
    if (scanStarts && !scanSucceeds) {
        QVERIFY2(failure.contains(window.statusPanel->text()), qPrintable(failure));
    }

    QCOMPARE(window.isVisible(), !closed);
    QCOMPARE(window.exitStatus(), exitStatus);
    QCOMPARE(int(QDir(folder.path()).entryList(QDir::Files).size()), files);
    // Closing saves the settings, the folder of this run among them.
    QCOMPARE(QSettings("Keldor Works", "Norvane").value("Folder").toString(),
             closed ? folder.path() : QString());
    if (scanStarts && !scanSucceeds && !unattended) {
        QVERIFY(window.statusPanel->isError());
    }
}

void MainWindowCommandLineScanTest::unattendedRunAsksNobody_data() {
    QTest::addColumn<bool>("folderExists");
    QTest::addColumn<int>("exitStatus");
    QTest::addColumn<QString>("stored");

    // A flatbed document of several pages would wait for the paging dialog's buttons.
    QTest::newRow("flatbed document: the page on the glass") << true << 0 << "1 pages";
    // The missing-folder message would wait for its OK.
    QTest::newRow("missing folder: no message box") << false << 1 << "";
}

void MainWindowCommandLineScanTest::unattendedRunAsksNobody() {
    QFETCH(bool, folderExists);
    QFETCH(int, exitStatus);
    QFETCH(QString, stored);

    FakeScanServer server(flatbedServer());
    QTemporaryDir folder;
    {
        QSettings settings("Keldor Works", "Norvane");
        settings.setValue("Server1", QString::fromStdString(server.entry()));
        settings.setValue("Multiple", 1);
        settings.setValue("SingleFile", 1);
        settings.setValue("ADF", 0);
        settings.setValue("Timer", 0);
    }
    const QString path = folderExists ? folder.path() : folder.filePath("missing");

    LanguageDispatcher languages;
    ClientMainWindow window(languages);
    window.setCommandLineRequest(
        norvane::client::parseCommandLine({"/path=" + path.toStdString(), "/start=1", "/close=1"}));
    window.setUnattended(true);
    QSignalSpy scanFinished(&window, &ClientMainWindow::scanFinished);
    window.show();
    QVERIFY(scanFinished.wait(kTimeout));

    QVERIFY(!window.isVisible());
    QCOMPARE(window.exitStatus(), exitStatus);
    const QStringList files = QDir(folder.path()).entryList(QDir::Files);
    QCOMPARE(files.size(), stored.isEmpty() ? 0 : 1);
    if (!stored.isEmpty()) {
        QCOMPARE(fileText(folder.filePath(files.constFirst())),
                 QString::fromStdString(typedFile("PDF", stored.toStdString())));
    }
}

NORVANE_QT_TEST(MainWindowCommandLineScanTest);
#include "main_window_command_line_scan_test.moc"
