// Servers found on the network in the real client window, offscreen, against a real avahi-daemon
// in a private network: services published with avahi-publish and real headless servers.
#include "client/session/found_servers.h"

#include <QApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

#include "client/app/add_server_dialog.h"
#include "client/app/language_dispatcher.h"
#include "client/app/main_window.h"
#include "tests/discovery/private_network.h"
#include "tests/qttest/registered_test.h"
#include "tests/server/e2e/server_process.h"

using namespace norvane::client;
using norvane::testing::ChildProcess;
using norvane::testing::PrivateMdnsDaemons;
using norvane::testing::ServerProcess;

namespace {

// Milliseconds, the limit of each wait on discovery or on a scanner list. The waits end as soon as
// their condition holds, so the length is felt only when something fails.
constexpr int kTimeout = 15000;
// Refuses at once: the stored server of the tests, whose scanner list fails fast.
const QString kStoredServer = "127.0.0.1:1";

QStringList serverItems(const QComboBox& list) {
    QStringList items;
    for (int i = 0; i < list.count(); ++i) {
        items << list.itemText(i);
    }
    return items;
}

// The whole store as a sorted map, so that two snapshots compare by content whatever order the
// keys come in. A new QSettings object is opened for each call, with the same names init() writes
// under.
QMap<QString, QVariant> storedSettings() {
    QSettings settings("Keldor Works", "Norvane");
    QMap<QString, QVariant> values;
    for (const QString& key : settings.allKeys()) {
        values[key] = settings.value(key);
    }
    return values;
}

}  // namespace

// Each test gets its own daemon, window and cleared settings from init(), and cleanup() takes them
// down again. Only the settings directory lasts for the whole run.
class FoundServersTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void publishedServicesAreListedMarkedUnstoredAndGoWhenWithdrawn();
    void serversOfOneNameAreBothListedAndTheChosenOneAnswers();

  private:
    // The caller keeps the result for as long as the service is to be announced; resetting the
    // pointer is how a test withdraws it.
    std::unique_ptr<ChildProcess> publish(const QString& name, int port);

    QTemporaryDir config_;
    std::unique_ptr<PrivateMdnsDaemons> daemons_;
    std::unique_ptr<LanguageDispatcher> languages_;
    std::unique_ptr<FoundServers> found_;
    std::unique_ptr<ClientMainWindow> window_;
};

void FoundServersTest::initTestCase() {
    QVERIFY(config_.isValid());
    // Comes before any QSettings object is made, because the path applies only to objects created
    // after the call. From here on the tests read and write inside config_ and leave the user's
    // own settings alone.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config_.path());
    qputenv("TEMP", config_.path().toLocal8Bit());
}

void FoundServersTest::init() {
    // An empty string means the private network is there; otherwise the text is the reason shown
    // for the skip. It is asked before the daemon is started, which needs that network.
    if (!norvane::testing::privateNetworkUnavailable().empty()) {
        QSKIP(norvane::testing::privateNetworkUnavailable().c_str());
    }
    daemons_ = std::make_unique<PrivateMdnsDaemons>();
    {
        // The block ends this object before the window is built, so the values are written out by
        // the time the window reads them. RecentServer 0 selects the one stored entry, Server1.
        QSettings settings("Keldor Works", "Norvane");
        settings.clear();
        settings.setValue("Server1", kStoredServer);
        settings.setValue("RecentServer", 0);
    }
    languages_ = std::make_unique<LanguageDispatcher>();
    window_ = std::make_unique<ClientMainWindow>(*languages_);
    found_ = std::make_unique<FoundServers>();
    window_->showFoundServers(found_.get());
    // Created before show(), since the list may finish loading while the window is still being
    // exposed.
    QSignalSpy loaded(window_.get(), &ClientMainWindow::scannerListLoaded);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    // The signal may already have come during the wait for exposure, and wait() sees only new
    // ones, so the spy's contents are looked at first.
    QVERIFY(!loaded.isEmpty() || loaded.wait(kTimeout));
}

void FoundServersTest::cleanup() {
    // The window goes first: it was given a plain pointer to found_ and a reference to languages_,
    // so both have to outlive it. The daemon goes last, after its users.
    window_.reset();
    found_.reset();
    languages_.reset();
    daemons_.reset();
}

// Announces one service of type _norvane._tcp on the port, with the text record "ver=9.9".
// toStdString() gives UTF-8, which carries the Cyrillic name through unchanged.
std::unique_ptr<ChildProcess> FoundServersTest::publish(const QString& name, int port) {
    return std::make_unique<ChildProcess>(
        std::vector<std::string>{"avahi-publish", "-s", name.toStdString(), "_norvane._tcp",
                                 std::to_string(port), "ver=9.9"},
        daemons_->folder() / "publish.log");
}

void FoundServersTest::publishedServicesAreListedMarkedUnstoredAndGoWhenWithdrawn() {
    // Taken before anything is published, then compared twice below: after the services appear and
    // after the list is reloaded.
    const QMap<QString, QVariant> settingsBefore = storedSettings();
    auto plain = publish("scanroom", 9101);
    // The double space is deliberate: the name has to reach the list with both spaces, as the
    // expected text shows.
    auto spaces = publish("Scan room  upstairs", 9102);
    auto utf8 = publish("Сканер бухгалтерии", 9103);
    const QStringList expected{kStoredServer, "scanroom (found: 127.0.0.1:9101)",
                               "Scan room  upstairs (found: 127.0.0.1:9102)",
                               "Сканер бухгалтерии (found: 127.0.0.1:9103)"};
    QComboBox& servers = *window_->cmb_Server;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            QStringList items = serverItems(servers);
            // Services turn up in no fixed order, so the found entries are put in the order of the
            // expected list before comparing. Sorting starts at the second item because the stored
            // server has to be first already. An unexpected entry has index -1, sorts to the front
            // of the found ones and makes the comparison fail.
            std::sort(items.begin() + 1, items.end(), [&](const QString& a, const QString& b) {
                return expected.indexOf(a) < expected.indexOf(b);
            });
            return items == expected;
        }(),
        kTimeout);
    QCOMPARE(servers.itemText(0), kStoredServer);
    // The stored choice stays selected, and the found servers are nowhere in the settings.
    QCOMPARE(servers.currentIndex(), 0);
    QCOMPARE(window_->selectedServerEntry(), kStoredServer);
    QCOMPARE(storedSettings(), settingsBefore);

    // The marking is translated.
    languages_->setActiveLanguage(LanguageDispatcher::kRussian);
    QTRY_VERIFY(serverItems(servers).contains("scanroom (найден: 127.0.0.1:9101)"));
    // Back to English, because the texts compared below carry the English marking.
    languages_->setActiveLanguage(LanguageDispatcher::kEnglish);

    spaces.reset();
    // Four entries less the withdrawn one: the stored server and two found ones.
    QTRY_VERIFY_WITH_TIMEOUT(serverItems(servers).size() == 3, kTimeout);
    QVERIFY(!serverItems(servers).contains("Scan room  upstairs (found: 127.0.0.1:9102)"));
    QCOMPARE(servers.itemText(0), kStoredServer);

    // A reload of the stored list keeps the found servers after the stored entries.
    window_->LoadServerList();
    // Checked without a wait: the found servers have to be back in the list by the time
    // LoadServerList() returns.
    QCOMPARE(serverItems(servers).size(), 3);
    QCOMPARE(servers.itemText(0), kStoredServer);
    QCOMPARE(storedSettings(), settingsBefore);
}

void FoundServersTest::serversOfOneNameAreBothListedAndTheChosenOneAnswers() {
    // Both servers announce the same name on ports of their own. The second is expected under the
    // name with " #2" added, so the two entries can be told apart by name as well as by port.
    auto first = std::make_unique<ServerProcess>(ServerProcess::Options{.announce = true});
    auto second = std::make_unique<ServerProcess>(ServerProcess::Options{.announce = true});
    const QString firstItem = QString("norvane-test (found: 127.0.0.1:%1)").arg(first->port());
    const QString secondItem = QString("norvane-test #2 (found: 127.0.0.1:%1)").arg(second->port());
    QComboBox& servers = *window_->cmb_Server;
    QTRY_VERIFY_WITH_TIMEOUT(
        serverItems(servers).contains(firstItem) && serverItems(servers).contains(secondItem),
        kTimeout);

    // The user picks the second: its scanners are listed from its address and port, and the
    // choice is not stored.
    const int index = servers.findText(secondItem);
    // A new spy, so that the load already seen in init() does not count as the answer of the
    // chosen server.
    QSignalSpy loaded(window_.get(), &ClientMainWindow::scannerListLoaded);
    servers.setCurrentIndex(index);
    // QComboBox sends activated() only for a choice made by the user, not for setCurrentIndex(),
    // so the test sends it itself.
    emit servers.activated(index);
    QVERIFY(loaded.wait(kTimeout));
    // For a found server the entry is the bare address and port, without the name and marking
    // shown in the list.
    QCOMPARE(window_->selectedServerEntry(), QString("127.0.0.1:%1").arg(second->port()));
    QVERIFY(window_->cmb_Scanner->count() >= 1);
    QCOMPARE(window_->cmb_Scanner->itemText(0), QString("test:0"));
    QCOMPARE(QSettings("Keldor Works", "Norvane").value("RecentServer").toInt(), 0);

    // The chosen server stops: its entry goes and no other server takes its place.
    QCOMPARE(second->stop(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!serverItems(servers).contains(secondItem), kTimeout);
    // Index -1 is no selection. If the list moved on to a neighbour, the next scan would go to a
    // server the user did not pick.
    QCOMPARE(servers.currentIndex(), -1);
    QVERIFY(serverItems(servers).contains(firstItem));

    // With a found server selected, the add dialog offers its address; cancelled, nothing is
    // stored.
    servers.setCurrentIndex(servers.findText(firstItem));
    // Queued before the click, so that the dialog is rejected from inside its own event loop; set
    // after the click, it would come too late to close a dialog that blocks.
    QTimer::singleShot(0, window_->addServerDialog(), &QDialog::reject);
    window_->spd_AddServerClick();
    QCOMPARE(window_->addServerDialog()->edt_Server->text(),
             QString("127.0.0.1:%1").arg(first->port()));
    // Read through a new store object, so this checks what is stored and not what the window
    // shows.
    QCOMPARE(ServerListStore().servers(), QStringList{kStoredServer});
}

// The process enters its private network before anything else runs.
NORVANE_QT_TEST_WITH(FoundServersTest, [](int& argc, char** argv) {
    norvane::testing::enterPrivateNetwork();
    return norvane::testing::makeApplication<QApplication>(argc, argv);
});

#include "found_servers_test.moc"
