/*
 * Checks how the server list is kept as numbered entries, Server1 upwards, beside the recent
 * server and last scanner numbers. The tests compare what store_ reports with the raw keys in a
 * QSettings, which initTestCase points at a temporary folder and init empties before each test.
 */
#include "client/session/server_list_store.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "tests/qttest/registered_test.h"

namespace norvane::client {

class ServerListStoreTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        QVERIFY(config_.isValid());
        qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
        // setPath acts on QSettings objects made after it, so it has to come before init() opens
        // one.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config_.path());
    }
    void init() { QSettings("Keldor Works", "Norvane").clear(); }

    void entriesRunFromOneWithoutGaps() {
        QSettings settings("Keldor Works", "Norvane");
        settings.setValue("Server1", "alpha");
        settings.setValue("Server2", "beta");
        settings.setValue("Server4", "after a gap");
        settings.sync();
        // Server3 is missing, so reading stops there and Server4 stays unseen.
        QCOMPARE(store_.servers(), QStringList({"alpha", "beta"}));

        store_.addServer("   ");  // stored as typed, in the first free number
        QCOMPARE(QSettings("Keldor Works", "Norvane").value("Server3").toString(), QString("   "));
    }

    void deleteRemovesEveryEqualEntryAndRenumbers() {
        for (const char* entry : {"alpha", "Beta", "beta", "gamma", "beta"}) {
            store_.addServer(entry);
        }
        store_.deleteServer("beta");
        QCOMPARE(store_.servers(), QStringList({"alpha", "Beta", "gamma"}));
        QSettings settings("Keldor Works", "Norvane");
        // Three of five entries remain, as Server1 to Server3. A leftover Server5 would not show
        // in servers() yet, but would come back once an addition filled Server4.
        QVERIFY(!settings.contains("Server4"));
        QVERIFY(!settings.contains("Server5"));

        store_.deleteServer("alpha");
        store_.deleteServer("Beta");
        store_.deleteServer("gamma");
        QVERIFY(store_.servers().isEmpty());
    }

    void recentServerAndLastScanner() {
        // Nothing stored differs from a stored 0, which is a valid number.
        QCOMPARE(store_.recentServer(), std::nullopt);
        QCOMPARE(store_.lastScanner(), std::nullopt);
        store_.setRecentServer(2);
        store_.setLastScanner(0);
        QCOMPARE(store_.recentServer(), std::optional(2));
        QCOMPARE(store_.lastScanner(), std::optional(0));
    }

  private:
    QTemporaryDir config_;
    ServerListStore store_;
};

}  // namespace norvane::client

NORVANE_QT_GUILESS_TEST(norvane::client::ServerListStoreTest);
#include "server_list_store_test.moc"
