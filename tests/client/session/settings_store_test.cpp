// The client's option values in its settings store: what the load applies and in which order,
// that a missing or unreadable value costs only itself, and what the save writes and keeps.
#include "client/session/settings_store.h"

#include <QFileInfo>
#include <QSettings>
#include <QTest>

#include "tests/client/private_settings_store.h"

using norvane::client::LoadSettings;
using norvane::client::SaveSettings;
using norvane::client::SettingsTarget;
using norvane::client::WindowSettings;

namespace {

using StoredValues = QList<QPair<QString, QVariant>>;

// Writes the values as a settings file holds them.
void store(const StoredValues& values) {
    // Adds to what the store holds without clearing it, so the tests count on init() for an empty
    // start. The values reach the file at the latest when settings goes out of scope.
    QSettings settings("Keldor Works", "Norvane");
    for (const auto& [key, value] : values) {
        settings.setValue(key, value);
    }
}

// Writes down every call of the load, one entry each.
class RecordingTarget : public SettingsTarget {
  public:
    // Holds the calls in the order they came, with a bool written as 1 or 0. Comparing the whole
    // list therefore also checks the order and catches a call too many.
    QStringList calls;

    // Takes no value, as do checkAdf and checkUseTimer: the load can only switch these options on.
    // A stored 0 for them leaves no entry, while SingleFile 0 is recorded as "oneFile:0".
    void checkMultiple() override { calls << "multiple"; }
    void selectOneFile(bool oneFile) override { calls << QString("oneFile:%1").arg(oneFile); }
    void checkAdf() override { calls << "adf"; }
    void setDuplex(bool checked) override { calls << QString("duplex:%1").arg(checked); }
    void setSkipBlank(bool checked) override { calls << QString("skipBlank:%1").arg(checked); }
    void checkUseTimer() override { calls << "timer"; }
    void setDelay(int seconds) override { calls << QString("delay:%1").arg(seconds); }
    void setQuantity(int quantity) override { calls << QString("quantity:%1").arg(quantity); }
    void selectResolution(int entry) override { calls << QString("resolution:%1").arg(entry); }
    void selectColorMode(int entry) override { calls << QString("colorMode:%1").arg(entry); }
    void setFolder(const QString& folder) override { calls << "folder:" + folder; }
    void selectFormat(int entry) override { calls << QString("format:%1").arg(entry); }
    void setLanguage(int number) override { calls << QString("language:%1").arg(number); }
    void setCompression(int quality) override { calls << QString("compression:%1").arg(quality); }
    void selectTiffCompression(int entry) override { calls << QString("tiff:%1").arg(entry); }
};

// The values after the document options, and what the load makes of them.
const StoredValues kLaterValues{
    {"Resolution", "4"}, {"ColorMode", "0"},    {"Folder", "/srv/Scans"}, {"Format", "3"},
    {"Language", "2"},   {"Compression", "60"}, {"TIFFCompression", "2"}};
// Runs parallel to kLaterValues, one call for one value, because the row "last value missing" cuts
// both lists after six entries.
const QStringList kLaterCalls{"resolution:4", "colorMode:0", "folder:/srv/Scans",
                              "format:3",     "language:2",  "compression:60",
                              "tiff:2"};

// Gives each of the fifteen stored options a value, including ones the load passes over: with the
// feeder off and the timer on, duplex and skipBlank are saved but not read back.
WindowSettings everySetting() {
    WindowSettings s;
    s.multiple = true;
    s.singleFile = true;
    s.adf = false;
    s.duplex = true;
    s.skipBlank = false;
    s.timer = true;
    s.delay = "12";
    s.quantity = "3";
    s.resolution = 5;
    s.colorMode = 2;
    // The comma has to survive the file: in the INI format of QSettings an unquoted comma splits a
    // value into a list.
    s.folder = "/home/Ann/My Scans, 2024";
    s.format = 1;
    s.language = 2;
    s.compression = "85";
    s.tiffCompression = -1;
    return s;
}

// An absent key has no entry in the map, so comparing whole maps also catches keys that should not
// be there.
QMap<QString, QString> storedText() {
    QSettings settings("Keldor Works", "Norvane");
    QMap<QString, QString> values;
    for (const QString& key : settings.allKeys()) {
        values[key] = settings.value(key).toString();
    }
    return values;
}

}  // namespace

class SettingsStoreTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test runs this before each data row too. Without it a row about an absent value could
    // find the one left by the row before.
    void init() { PrivateSettingsStore::clear(); }

    void loadAppliesInOrderAndStops_data();
    void loadAppliesInOrderAndStops();
    void saveWritesEveryValueInTheUsersStore();
    void anEditWithoutWholeNumberKeepsItsStoredValue_data();
    void anEditWithoutWholeNumberKeepsItsStoredValue();
    void anEmptyFolderIsNotSavedOverOneNeverShown();
    void savedValuesLoadBack();

  private:
    // Built with the test object, before Qt Test calls any slot, and kept until the run ends, so
    // init() already finds the private folder in place.
    PrivateSettingsStore store_;
};

// Each row pairs stored values with the calls expected from them. Together they show the path of
// the load: Multiple first; if it is on, SingleFile and ADF; then Duplex and SkipBlank with the
// feeder on, or Timer with it off, and Delay and Quantity when the timer is on. The later values
// follow in every case.
void SettingsStoreTest::loadAppliesInOrderAndStops_data() {
    QTest::addColumn<StoredValues>("values");
    QTest::addColumn<QStringList>("calls");

    QTest::newRow("empty store: nothing") << StoredValues{} << QStringList{};
    QTest::newRow("only Multiple: the rest keep their defaults")
        << StoredValues{{"Multiple", "1"}} << QStringList{"multiple"};
    QTest::newRow("a script's file with the folder only")
        << StoredValues{{"Server1", "127.0.0.1:8900"},
                        {"RecentServer", "0"},
                        {"LastScanner", "0"},
                        {"Folder", "/srv/Scans"}}
        << QStringList{"folder:/srv/Scans"};
    // An unreadable Multiple counts as off: SingleFile and ADF are readable here and still cause
    // no call.
    QTest::newRow("Multiple unreadable: document options not read, the rest loads")
        << StoredValues{{"Multiple", "yes"}, {"SingleFile", "1"}, {"ADF", "1"}} + kLaterValues
        << kLaterCalls;
    QTest::newRow("ADF absent: the feeder stays off, so the timer is read")
        << StoredValues{{"Multiple", "1"}, {"Timer", "1"}, {"Quantity", "4"}}
        << QStringList{"multiple", "timer", "quantity:4"};
    QTest::newRow("one document: feeder and timer values are not read")
        << StoredValues{{"Multiple", "0"}, {"SingleFile", "x"}, {"ADF", "x"}, {"Timer", "x"}} +
               kLaterValues
        << kLaterCalls;
    // Timer 1 would show up as "timer" if it were applied, so its absence shows that the feeder
    // rules the timer out.
    QTest::newRow("feeder: both sides and skip blank, the timer not read")
        << StoredValues{{"Multiple", "1"},  {"SingleFile", "1"}, {"ADF", "1"},  {"Duplex", "1"},
                        {"SkipBlank", "0"}, {"Timer", "1"},      {"Delay", "x"}} +
               kLaterValues
        << QStringList{"multiple", "oneFile:1", "adf", "duplex:1", "skipBlank:0"} + kLaterCalls;
    QTest::newRow("timer: delay and quantity, both sides not read")
        << StoredValues{{"Multiple", "1"}, {"SingleFile", "0"}, {"ADF", "0"},      {"Duplex", "x"},
                        {"Timer", "1"},    {"Delay", "7"},      {"Quantity", "30"}} +
               kLaterValues
        << QStringList{"multiple", "oneFile:0", "timer", "delay:7", "quantity:30"} + kLaterCalls;
    QTest::newRow("timer off: delay and quantity not read")
        << StoredValues{{"Multiple", "1"},
                        {"SingleFile", "0"},
                        {"ADF", "0"},
                        {"Timer", "0"},
                        {"Delay", "x"}} +
               kLaterValues
        << QStringList{"multiple", "oneFile:0"} + kLaterCalls;
    // SingleFile 2 and SkipBlank 3 are both handed on as true, recorded as 1, and the negative -1
    // also switches Multiple on; only the 0 gives "duplex:0".
    QTest::newRow("any number but 0 is on")
        << StoredValues{{"Multiple", "-1"},
                        {"SingleFile", "2"},
                        {"ADF", "7"},
                        {"Duplex", "0"},
                        {"SkipBlank", "3"}}
        << QStringList{"multiple", "oneFile:1", "adf", "duplex:0", "skipBlank:1"};
    QTest::newRow("feeder without Duplex: the rest still load")
        << StoredValues{{"Multiple", "1"}, {"SingleFile", "0"}, {"ADF", "1"}, {"SkipBlank", "1"}} +
               kLaterValues
        << QStringList{"multiple", "oneFile:0", "adf", "skipBlank:1"} + kLaterCalls;
    QTest::newRow("text where a number belongs costs only that value")
        << StoredValues{{"Multiple", "0"},
                        {"Resolution", "3"},
                        {"ColorMode", "Gray"},
                        {"Folder", "/x"},
                        {"Format", "1"}}
        << QStringList{"resolution:3", "folder:/x", "format:1"};
    // 4294967296 is 2 to the power of 32. Cut down to its low 32 bits it would be 0 and pass for a
    // real entry, so the range has to be checked before the value is narrowed.
    QTest::newRow("a number out of 32 bits costs only that value")
        << StoredValues{{"Multiple", "0"}, {"Resolution", "4294967296"}, {"ColorMode", "1"}}
        << QStringList{"colorMode:1"};
    QTest::newRow("absent Folder keeps the window's folder")
        << StoredValues{{"Multiple", "0"},       {"Resolution", "1"}, {"ColorMode", "2"},
                        {"Format", "4"},         {"Language", "1"},   {"Compression", "75"},
                        {"TIFFCompression", "0"}}
        << QStringList{"resolution:1", "colorMode:2",    "format:4",
                       "language:1",   "compression:75", "tiff:0"};
    // A folder with an unquoted comma reads back from the file like this. It is passed over, not
    // handed on as empty text.
    QTest::newRow("a list where the folder belongs costs only the folder")
        << StoredValues{{"Multiple", "0"},
                        {"Resolution", "1"},
                        {"ColorMode", "2"},
                        {"Folder", QStringList{"/a", "b"}},
                        {"Format", "4"}}
        << QStringList{"resolution:1", "colorMode:2", "format:4"};
    // The load does no range check, so a target has to cope with entries such as -1, 9 and -5. The
    // folder 2024 stays text.
    QTest::newRow("indexes are handed on as stored, -1 included")
        << StoredValues{{"Multiple", "0"},
                        {"Resolution", "-1"},
                        {"ColorMode", "9"},
                        {"Folder", "2024"},
                        {"Format", "-5"}}
        << QStringList{"resolution:-1", "colorMode:9", "folder:2024", "format:-5"};
    QTest::newRow("last value missing")
        << StoredValues{{"Multiple", "0"}} + kLaterValues.mid(0, 6) << kLaterCalls.mid(0, 6);
}

void SettingsStoreTest::loadAppliesInOrderAndStops() {
    QFETCH(StoredValues, values);
    QFETCH(QStringList, calls);

    store(values);
    RecordingTarget target;
    LoadSettings(target);
    QCOMPARE(target.calls, calls);
}

void SettingsStoreTest::saveWritesEveryValueInTheUsersStore() {
    SaveSettings(everySetting(), {});

    QVERIFY(QFileInfo::exists(store_.filePath()));
    const QMap<QString, QString> expected{{"Multiple", "1"},
                                          {"SingleFile", "1"},
                                          {"ADF", "0"},
                                          {"Duplex", "1"},
                                          {"SkipBlank", "0"},
                                          {"Timer", "1"},
                                          {"Delay", "12"},
                                          {"Quantity", "3"},
                                          {"Resolution", "5"},
                                          {"ColorMode", "2"},
                                          {"Folder", "/home/Ann/My Scans, 2024"},
                                          {"Format", "1"},
                                          {"Language", "2"},
                                          {"Compression", "85"},
                                          {"TIFFCompression", "-1"}};
    QCOMPARE(storedText(), expected);
}

// The column keptOld is the one key expected to keep its old value; edit picks the field that gets
// the typed text.
void SettingsStoreTest::anEditWithoutWholeNumberKeepsItsStoredValue_data() {
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("keptOld");

    QTest::newRow("letters in the delay") << "delay"
                                          << "ab"
                                          << "Delay";
    QTest::newRow("empty quantity") << "quantity"
                                    << ""
                                    << "Quantity";
    QTest::newRow("fraction as quality") << "compression"
                                         << "7.5"
                                         << "Compression";
    // One trailing blank is enough to refuse the edit: the text is not trimmed to 75 first.
    QTest::newRow("blank after the quality") << "compression"
                                             << "75 "
                                             << "Compression";
}

void SettingsStoreTest::anEditWithoutWholeNumberKeepsItsStoredValue() {
    QFETCH(QString, edit);
    QFETCH(QString, typed);
    QFETCH(QString, keptOld);

    const QStringList keys{"Multiple", "SingleFile", "ADF",      "Duplex",      "SkipBlank",
                           "Timer",    "Delay",      "Quantity", "Resolution",  "ColorMode",
                           "Folder",   "Format",     "Language", "Compression", "TIFFCompression"};
    StoredValues old;
    for (const QString& key : keys) {
        // No field of everySetting() equals "old", so the word tells a kept value from a written
        // one.
        old << qMakePair(key, QVariant("old"));
    }
    store(old);

    // The conditional picks one of three QString fields and the assignment writes into that field
    // itself; "compression" takes the last branch.
    WindowSettings settings = everySetting();
    (edit == "delay"      ? settings.delay
     : edit == "quantity" ? settings.quantity
                          : settings.compression) = typed;
    SaveSettings(settings, {});

    const QMap<QString, QString> stored = storedText();
    for (const QString& key : keys) {
        // Checks both directions at once: for the edit "delay", Delay must still be "old" and the
        // other fourteen keys must not. The message names the key that failed.
        QVERIFY2((stored.value(key) == "old") == (key == keptOld), qPrintable(key));
    }
}

void SettingsStoreTest::anEmptyFolderIsNotSavedOverOneNeverShown() {
    WindowSettings settings = everySetting();
    settings.folder.clear();

    // The load passes a list over, so the window never showed this folder and its own empty text
    // must not replace it.
    store({{"Folder", QStringList{"/a", "b"}}});
    SaveSettings(settings, {});
    // Read as a list, because toString() gives empty text for a list of two.
    QCOMPARE(QSettings("Keldor Works", "Norvane").value("Folder").toStringList(),
             (QStringList{"/a", "b"}));

    // A folder the window showed and the user cleared is saved as cleared.
    store({{"Folder", "/srv/Scans"}});
    // Naming Folder here is what lets the empty text through; with {} above, the same settings
    // left the stored value alone.
    SaveSettings(settings, {"Folder"});
    QCOMPARE(storedText().value("Folder"), "");
}

void SettingsStoreTest::savedValuesLoadBack() {
    // The save has to write each value in a form the load accepts: the text "12" comes back as the
    // number 12, and the folder as one text with its comma.
    SaveSettings(everySetting(), {});
    RecordingTarget target;
    LoadSettings(target);
    // Without the feeder the timer values count; the feeder's are not read.
    QCOMPARE(target.calls,
             (QStringList{"multiple", "oneFile:1", "timer", "delay:12", "quantity:3",
                          "resolution:5", "colorMode:2", "folder:/home/Ann/My Scans, 2024",
                          "format:1", "language:2", "compression:85", "tiff:-1"}));
}

// Makes this class a program of its own, so no other test class can open a QSettings before store_
// has set the folder.
QTEST_GUILESS_MAIN(SettingsStoreTest)
#include "settings_store_test.moc"
