// The NorvaneClient program as scripts run it: --help and --version answer without a display.
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include "tests/qttest/registered_test.h"

namespace {

QString clientProgram() {
    return qEnvironmentVariable("NORVANE_BIN_DIR") + "/NorvaneClient";
}

// An `exitCode` of -1 stands for a client that crashed or was killed.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

Run runClient(const QStringList& arguments, const QProcessEnvironment& environment) {
    QProcess client;
    client.setProcessEnvironment(environment);
    client.start(clientProgram(), arguments);
    if (!client.waitForFinished(60000)) {
        client.kill();
        // Waits for the killed process to end, so that its exit status is known below: a kill
        // counts as a crash and gives -1.
        client.waitForFinished();
    }
    return {client.exitStatus() == QProcess::NormalExit ? client.exitCode() : -1,
            QString::fromLocal8Bit(client.readAllStandardOutput()),
            QString::fromLocal8Bit(client.readAllStandardError())};
}

// No display of any kind: a program that opened a window could not start.
QProcessEnvironment withoutDisplay() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    // Set explicitly so that a platform inherited from the caller, such as "offscreen", cannot
    // hide an attempt to open a display; xcb needs an X server to start.
    environment.insert("QT_QPA_PLATFORM", "xcb");
    return environment;
}

}  // namespace

class ClientProgramTest : public QObject {
    Q_OBJECT

  private slots:
    void helpListsEveryKeyAndExitsZero_data();
    void helpListsEveryKeyAndExitsZero();
    void versionIsReadFromTheProgramFile();
};

void ClientProgramTest::helpListsEveryKeyAndExitsZero_data() {
    // Qt Test runs this function before the test of the same name and then the test once per row;
    // QFETCH finds the column by this name.
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("--help") << QStringList{"--help"};
    // Help must win wherever it stands, even between keys that would otherwise start a scan.
    QTest::newRow("-h among scan keys") << QStringList{"/start=1", "-h", "/close=1"};
}

void ClientProgramTest::helpListsEveryKeyAndExitsZero() {
    QFETCH(QStringList, arguments);

    const Run run = runClient(arguments, withoutDisplay());
    QCOMPARE(run.exitCode, 0);
    // Warnings count as well: anything on the error stream fails the test.
    QCOMPARE(run.err, QString());
    const QStringList lines = run.out.split('\n');
    for (const QString key : {"/resolution=", "/mode=", "/adf", "/duplex=", "/onefile=", "/ext=",
                              "/path=", "/start=", "/close=", "--help", "--version"}) {
        // Each key must begin exactly one indented line, so a mention inside another key's
        // description does not count, while a missing or repeated entry fails.
        QCOMPARE(lines.filter(QRegularExpression("^\\s+" + QRegularExpression::escape(key))).size(),
                 1);
    }
}

void ClientProgramTest::versionIsReadFromTheProgramFile() {
    const Run run = runClient({"--version"}, withoutDisplay());
    QCOMPARE(run.exitCode, 0);
    // The macro must be a string literal, since it is joined to its neighbours at compile time;
    // the output has to match whole, with one newline.
    QCOMPARE(run.out, QString("NorvaneClient " NORVANE_TEST_FILE_VERSION "\n"));
}

NORVANE_QT_GUILESS_TEST(ClientProgramTest);
#include "client_program_test.moc"
