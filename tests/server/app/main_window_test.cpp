/*
 * Runs the server's main window over a real ScanServer whose parts are replaced by a fake scanner
 * and handlers that do no scanning. A test builds the server, puts a window on it, shows the
 * window and lets Qt's event loop turn until the server listens. Before each test, init points
 * TEMP and XDG_CONFIG_HOME at a temporary folder, where the tests write settings and read the log
 * back. Tests of a served client connect over loopback and are held in a fake command loop.
 * Message boxes block in their own event loop, so the timer that answers one must be queued before
 * the box opens.
 */
#include "server/app/main_window.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>

#include "common/tcp_listener.h"
#include "common/wire.h"
#include "common/wire_error.h"
#include "tests/fakes/fake_scanner.h"
#include "tests/qttest/registered_test.h"

namespace norvane::server {

// QtTest runs the private slots as tests, so the helpers and the folder stand in the plain private
// section, where they are not taken for tests.
class MainWindowTest : public QObject {
    Q_OBJECT

  private:
    // Static, so that it can be handed to ScanServer as the factory itself and also be called from
    // lambdas that change one part of its result.
    static ServerParts fakeParts(LogWriter, ScanServer::ErrorReporter) {
        ServerParts parts;
        parts.scanner = std::make_unique<testing::FakeScanner>();
        parts.RunScanJob = [](WireChannel&, const JobCopies&) {};
        parts.RunCommandLoop = [](WireChannel& channel, std::int32_t,
                                  const std::filesystem::path&) {
            // Holds the connection until the client goes away or the server cuts it.
            channel.readInteger();
        };
        return parts;
    }

    // Gives the values of the lines that start with "Message", in file order. A missing file gives
    // an empty list just as an empty one does, so a test that wants no file must check for it
    // separately.
    QStringList logEntries() const {
        QFile file(sandbox_.filePath("NorvaneServer.log"));
        QStringList entries;
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : file.readAll().split('\n')) {
                if (line.startsWith("Message")) {
                    // Splitting at the line feed leaves one more character at the end, which
                    // chopped(1) drops: "Message1=Server started" plus a carriage return gives
                    // "Server started".
                    entries << QString::fromLatin1(line.mid(line.indexOf('=') + 1).chopped(1));
                }
            }
        }
        return entries;
    }

    // Tests call this before they build the server. Null leaves the file empty. A failing QVERIFY
    // returns from this helper only, though the test is still marked as failed.
    void setLogSwitch(const char* value) {
        QDir(sandbox_.path()).mkpath("Keldor Works");
        QFile settings(sandbox_.filePath("Keldor Works/NorvaneSRV.conf"));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        if (value != nullptr) {
            settings.write(QByteArray("[General]\nLog=") + value + "\n");
        }
    }

    // One folder serves all tests of the run, since QtTest calls every slot on the same object;
    // init therefore has to clear what the test before left.
    QTemporaryDir sandbox_;

  private slots:
    void init() {
        QVERIFY(sandbox_.isValid());
        qputenv("TEMP", sandbox_.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", sandbox_.path().toLocal8Bit());
        QFile::remove(sandbox_.filePath("NorvaneServer.log"));
        QFile::remove(sandbox_.filePath("Keldor Works/NorvaneSRV.conf"));
    }

    void showsNameAndVersionFromTheProgramFile() {
        ScanServer server(fakeParts, false);
        ServerMainWindow window(server, 0);
        window.show();
        QCOMPARE(window.findChild<QLabel*>("Label1")->text(),
                 QString("Norvane Server (Standard and Pro)"));
        QCOMPARE(window.findChild<QLabel*>("Label2")->text(), QString("v."));
        QCOMPARE(window.findChild<QLabel*>("Label3")->text(), QString(" 2.3.7.0"));
        QCOMPARE(window.windowTitle(), QString("Norvane Server"));
        // Larger than its first design, for what it serves below its name.
        QCOMPARE(window.size(), QSize(420, 260));
    }

    void firstActivationStartsListenerAndWritesReportInOrder() {
        setLogSwitch("1");
        ScanServer server(fakeParts, false);
        ServerMainWindow window(server, 0);
        window.show();
        // QTRY_VERIFY keeps the event loop turning while it waits; a plain QVERIFY would look
        // before the start had a chance to run.
        QTRY_VERIFY(server.listening());
        const QStringList entries = logEntries();
        // The exact count makes a lost or an added entry fail, even where the first and last ones
        // still match.
        QCOMPARE(entries.size(), 12);
        QCOMPARE(entries.first(), QString("Server started"));
        QVERIFY(entries[1].startsWith("Computer:  "));
        QCOMPARE(entries.last(), QString("Server version: 2.3.7.0"));
        QCOMPARE(server.log().LogEnabled.load(), 1);
    }

    void noSwitchMeansNoLogAndAnEmptySettingsStore() {
        ScanServer server(fakeParts, false);
        ServerMainWindow window(server, 0);
        window.show();
        QTRY_VERIFY(server.listening());
        QVERIFY(logEntries().isEmpty());
        QVERIFY(!QFile::exists(sandbox_.filePath("NorvaneServer.log")));
        // init removed this file, so finding it shows that the start itself created the store.
        QVERIFY(QFile::exists(sandbox_.filePath("Keldor Works/NorvaneSRV.conf")));
    }

    void switchThatIsNotANumberLeavesLoggingOff() {
        setLogSwitch("on");
        ScanServer server(fakeParts, false);
        ServerMainWindow window(server, 0);
        // The error would be shown in a message box; close it as soon as it is there.
        QTimer::singleShot(50, [] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                box->close();
            }
        });
        window.show();
        QTRY_VERIFY(server.listening());
        QCOMPARE(server.log().LogEnabled.load(), 0);
        QVERIFY(logEntries().isEmpty());
    }

    // A server that cannot listen serves nobody: the window says why, and the program's event
    // loop ends with 1 so that whoever started it learns of the failure.
    void aPortInUseEndsTheProgramWithOneAfterSayingWhy() {
        TcpListener taken([](TcpStream&) {});
        // Port 0 lets the system choose a free port, and the window is then given that same one.
        // The listener must live until the end of the test to keep the port taken.
        taken.start(0);
        ScanServer server(fakeParts, false);
        ServerMainWindow window(server, taken.port());
        QString shown;
        QTimer::singleShot(0, [&shown] {
            // The message box's own event loop runs this: it is there now.
            QTimer::singleShot(0, [&shown] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    shown = box->text();
                    box->close();
                }
            });
        });
        // Should the program go on, the test fails instead of waiting for ever.
        QTimer guard;
        guard.setSingleShot(true);
        // Ending with 0 makes exec return something other than the 1 compared below.
        QObject::connect(&guard, &QTimer::timeout, [] { QApplication::exit(0); });
        guard.start(10000);
        window.show();
        QCOMPARE(QApplication::exec(), 1);
        QVERIFY(!server.listening());
        QVERIFY(!shown.isEmpty());
    }

    void minimiseLeavesTheListenerAlone() {
        ScanServer server(fakeParts, false);
        ServerMainWindow window(server, 0);
        window.show();
        QTRY_VERIFY(server.listening());
        window.setWindowState(Qt::WindowMinimized);
        // What the minimise queued has run.
        QCoreApplication::processEvents();
        QVERIFY(server.listening());
    }

    void closingCutsTheConnectionInServiceAndStopsListening() {
        std::atomic<bool> inService{false};
        // Wraps fakeParts and replaces the command loop with one that raises inService before it
        // blocks. The flag is atomic because the loop runs while this thread waits for it, and it
        // is declared before the server so that it outlives it.
        ScanServer server(
            [&inService](LogWriter log, ScanServer::ErrorReporter report) {
                ServerParts parts = fakeParts(std::move(log), std::move(report));
                parts.RunCommandLoop = [&inService](WireChannel& channel, std::int32_t,
                                                    const std::filesystem::path&) {
                    inService = true;
                    channel.readInteger();
                };
                return parts;
            },
            false);
        ServerMainWindow window(server, 0);
        window.show();
        QTRY_VERIFY(server.listening());
        auto client = TcpStream::connect("127.0.0.1", server.port());
        WireChannel channel(*client);
        // This greeting and number bring the connection into the command loop. Nothing more is
        // sent, so the loop stays blocked in its read and the client counts as in service.
        channel.writeLine("Norvane Pro");
        channel.writeInteger(1);
        QTRY_VERIFY(inService);
        // While a client is served the close asks first: "No" keeps serving, "Yes" stops.
        for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
            // Queued before close(), which does not return until the question is answered. After
            // "No" the server must still listen, which lets the second round close the same window
            // again with "Yes".
            QTimer::singleShot(0, &window, [&window, answer] {
                auto* question = window.findChild<QMessageBox*>("StopServerQuestion");
                QVERIFY(question != nullptr);
                question->button(answer)->click();
            });
            window.close();
            QCOMPARE(server.listening(), answer == QMessageBox::No);
        }
        // Having been cut off, the client's read fails instead of waiting for an answer.
        QVERIFY_THROWS_EXCEPTION(WireError, channel.readInteger());
    }

    // The window tells what the server serves: its port, the clients it served and whether one
    // is being served now.
    void showsWhatItServes() {
        std::atomic<bool> inService{false};
        ScanServer server(
            [&inService](LogWriter log, ScanServer::ErrorReporter report) {
                ServerParts parts = fakeParts(std::move(log), std::move(report));
                parts.RunCommandLoop = [&inService](WireChannel& channel, std::int32_t,
                                                    const std::filesystem::path&) {
                    inService = true;
                    channel.readInteger();
                    // Reached once the read returns, which lets the command loop end normally.
                    inService = false;
                };
                return parts;
            },
            false);
        ServerMainWindow window(server, 0);
        window.show();
        QTRY_VERIFY(server.listening());
        auto* panel = window.findChild<QLabel*>("lbl_Service");
        QVERIFY(panel != nullptr);
        QTRY_VERIFY(panel->text().contains("port " + QString::number(server.port())));
        QVERIFY(panel->text().contains("Clients served: 0"));
        {
            auto client = TcpStream::connect("127.0.0.1", server.port());
            WireChannel channel(*client);
            channel.writeLine("Norvane Pro");
            channel.writeInteger(1);
            QTRY_VERIFY(inService);
            QTRY_VERIFY(panel->text().contains("A client is being served now"));
            // Checked while the client is still connected: it counts from the start of its
            // service, not from the end.
            QVERIFY(panel->text().contains("Clients served: 1"));
            // Any integer would do here: it ends the fake loop's read, and leaving the block then
            // closes the client's connection.
            channel.writeInteger(999);
        }
        QTRY_VERIFY(!panel->text().contains("being served"));
        // Nothing to ask with no client in service.
        window.close();
        QVERIFY(!server.listening());
    }
};

}  // namespace norvane::server

// Must stand at namespace scope, so that the class is registered before main looks for it. The
// name main compares with its argument includes the namespaces.
NORVANE_QT_TEST(norvane::server::MainWindowTest);

#include "main_window_test.moc"
