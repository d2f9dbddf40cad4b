// The main window with its stored settings and its command line: the load at the first show with
// the option rules it runs, the save at close, and the arguments applied over the stored values.
#include <QSettings>
#include <QTest>
#include <memory>

#include "client/app/language_dispatcher.h"
#include "client/app/main_window.h"
#include "client/core/command_line.h"
#include "tests/client/private_settings_store.h"
#include "tests/qttest/registered_test.h"

using norvane::client::ClientMainWindow;
using norvane::client::CommandLineRequest;
using norvane::client::LanguageDispatcher;

namespace {

using StoredValues = QList<QPair<QString, QVariant>>;
using State = QMap<QString, QString>;

// Expects an emptied store, since it only adds or replaces keys. The settings object ends with the
// function, and its destructor writes the pending changes, so the values are in place before
// open() builds a window.
void store(const StoredValues& values) {
    QSettings settings("Keldor Works", "Norvane");
    for (const auto& [key, value] : values) {
        settings.setValue(key, value);
    }
}

// The option values as stored; the window's size and place, stored beside them, are another
// test's concern.
QMap<QString, QString> storedText() {
    // Reads through a fresh object under the same organisation and application names as store().
    // Every value is turned into text, so an expected "1" also checks that a switch was saved as a
    // number: a saved bool would read "true".
    QSettings settings("Keldor Works", "Norvane");
    QMap<QString, QString> values;
    for (const QString& key : settings.allKeys()) {
        if (key != "WindowGeometry") {
            values[key] = settings.value(key).toString();
        }
    }
    return values;
}

// Gives switches the same "1" and "0" that the stored numbers have as text, so that one text map
// can hold the whole state.
QString flag(bool on) {
    return on ? "1" : "0";
}

// The window's options as the tests name them.
State stateOf(const ClientMainWindow& w, const LanguageDispatcher& languages) {
    // The keys must be the same 22 as in kDefaults, because QCOMPARE on two maps also compares
    // their key sets: a key added in only one place fails the rows built on kDefaults. Resolution
    // is recorded twice, as text and as entry, because its box accepts typed text that belongs to
    // no entry (index -1).
    return {{"multiple", flag(w.cb_Multiple->isChecked())},
            {"oneFile", flag(w.rb_OneFile->isChecked())},
            {"multiFile", flag(w.rb_MultiFile->isChecked())},
            {"adf", flag(w.cb_Adf->isChecked())},
            {"duplex", flag(w.cb_Duplex->isChecked())},
            {"skipBlank", flag(w.cb_SkipBlank->isChecked())},
            {"timer", flag(w.cb_UseTimer->isChecked())},
            {"timerFields", flag(w.edt_Delay->isEnabled())},
            {"delay", w.edt_Delay->text()},
            {"quantity", w.edt_Quantity->text()},
            {"resolution", w.cmb_Resolution->currentText()},
            {"resolutionEntry", QString::number(w.cmb_Resolution->currentIndex())},
            {"colorMode", QString::number(w.cmb_ColorMode->currentIndex())},
            {"folder", w.edt_Folder->text()},
            {"format", w.cmb_Format->currentText()},
            {"formats", QString::number(w.cmb_Format->count())},
            {"quality", w.edt_Compression->text()},
            {"qualityEnabled", flag(w.edt_Compression->isEnabled())},
            // The entry the job reads, whatever the interface language shows of it.
            {"tiff", w.cmb_TIFF->currentData().toString()},
            {"tiffEntries", QString::number(w.cmb_TIFF->count())},
            {"tiffEnabled", flag(w.cmb_TIFF->isEnabled())},
            {"language", QString::number(languages.activeLanguage())}};
}

// The window a run without settings and arguments shows; without a stored folder, the desktop's
// pictures folder.
const State kDefaults{{"multiple", "0"},
                      {"oneFile", "0"},
                      {"multiFile", "1"},
                      {"adf", "0"},
                      {"duplex", "0"},
                      {"skipBlank", "0"},
                      {"timer", "0"},
                      {"timerFields", "0"},
                      {"delay", "0"},
                      {"quantity", "0"},
                      {"resolution", "150"},
                      {"resolutionEntry", "2"},
                      {"colorMode", "1"},
                      {"folder", ClientMainWindow::defaultScanFolder()},
                      {"format", "BMP (Windows Bitmap)"},
                      {"formats", "6"},
                      {"quality", "75"},
                      {"qualityEnabled", "0"},
                      {"tiff", "No compression"},
                      {"tiffEntries", "7"},
                      {"tiffEnabled", "0"},
                      {"language", "1"}};

// Works on a copy, so a row lists just what differs from the defaults and still checks all the
// rest. A misspelt key is not rejected here: it is added as a 23rd entry, and the comparison with
// state() then fails.
State defaultsWith(const State& changes) {
    State state = kDefaults;
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        state[it.key()] = it.value();
    }
    return state;
}

// Compared with the text of the format box, so these must match its entries letter for letter. The
// Russian row expects kTiff as well, so these names do not follow the interface language.
const char* const kPdf = "PDF (Portable Document Format)";
const char* const kTiff = "TIFF (Tag Image File Format)";
const char* const kJpg = "JPG (JPEG)";

}  // namespace

// Each test fills the private store, lets open() build and show a window, and compares the result
// as one map. Qt Test runs init() and cleanup() around every data row, so no row sees the settings
// or the window of the one before.
class MainWindowSettingsTest : public QObject {
    Q_OBJECT

  private slots:
    // Without this, values written by store() or by a closing window would reach the next row, and
    // the rows that expect defaults for absent keys would depend on the order of the tests.
    void init() { PrivateSettingsStore::clear(); }
    // Also runs after a failed QCOMPARE, which leaves the test function early, so a failing row
    // does not hand its window on to the next.
    void cleanup();

    void storedValuesSetTheControlsWithTheirRules_data();
    void storedValuesSetTheControlsWithTheirRules();
    void closeSavesTheWindowAndTheNextStartShowsIt();
    void lettersInTheDelayCostOnlyTheDelay();
    void typedResolutionIsNotRemembered_data();
    void typedResolutionIsNotRemembered();
    void commandLineOverridesTheStoredValues_data();
    void commandLineOverridesTheStoredValues();

  private:
    // Replaces the current window and dispatcher. The returned reference is valid until the next
    // open() or cleanup(), so after a second open() tests go through window_ or state().
    ClientMainWindow& open(const QStringList& arguments = {});
    // Needs an earlier open() in the same row: both pointers are null until then, and they are
    // dereferenced unchecked.
    State state() const { return stateOf(*window_, *languages_); }

    // Declared first and therefore destroyed last, after the window and the dispatcher.
    PrivateSettingsStore store_;
    std::unique_ptr<LanguageDispatcher> languages_;
    // Built from *languages_, so it is declared after it and reset before it. The dispatcher thus
    // outlives the window.
    std::unique_ptr<ClientMainWindow> window_;
};

void MainWindowSettingsTest::cleanup() {
    window_.reset();
    languages_.reset();
}

ClientMainWindow& MainWindowSettingsTest::open(const QStringList& arguments) {
    // The old window has to go first. Assigning a new dispatcher straight away would destroy the
    // old one while the window built on it still exists.
    window_.reset();
    languages_.reset();
    languages_ = std::make_unique<LanguageDispatcher>();
    window_ = std::make_unique<ClientMainWindow>(*languages_);
    std::vector<std::string> list;
    for (const QString& argument : arguments) {
        list.push_back(argument.toStdString());
    }
    // Has to come before show(), because the first show loads the stored values and then queues
    // the command line; a request set later could miss that step.
    window_->setCommandLineRequest(norvane::client::parseCommandLine(list));
    window_->show();
    if (!QTest::qWaitForWindowExposed(window_.get())) {
        // QVERIFY cannot be used here: on failure it returns without a value, which does not
        // compile in a function that returns a reference. qFatal ends the whole run instead.
        qFatal("the main window was not shown");
    }
    // With no server stored, the command line follows the show as a queued call.
    QCoreApplication::processEvents();
    return *window_;
}

void MainWindowSettingsTest::storedValuesSetTheControlsWithTheirRules_data() {
    // The column names and types must match the QFETCH lines of the test function, which looks the
    // values up by name.
    QTest::addColumn<StoredValues>("values");
    QTest::addColumn<State>("expected");

    QTest::newRow("empty store: the defaults") << StoredValues{} << kDefaults;
    // The order of loading matters here. Multiple with SingleFile cuts the format list from 6
    // entries to 2, and only there is index 1 TIFF; in the full list TIFF comes last. Likewise
    // TIFFCompression 3 is counted in the 6-entry list that black/white brings, where it is Group
    // 4 fax.
    QTest::newRow("feeder, multipage TIFF in black/white, Russian")
        << StoredValues{{"Multiple", 1},  {"SingleFile", 1},        {"ADF", 1},
                        {"Duplex", 1},    {"SkipBlank", 1},         {"Resolution", 4},
                        {"ColorMode", 0}, {"Folder", "/srv/Scans"}, {"Format", 1},
                        {"Language", 2},  {"Compression", 60},      {"TIFFCompression", 3}}
        << defaultsWith({{"multiple", "1"},
                         {"oneFile", "1"},
                         {"multiFile", "0"},
                         {"adf", "1"},
                         {"duplex", "1"},
                         {"skipBlank", "1"},
                         {"resolution", "300"},
                         {"resolutionEntry", "4"},
                         {"colorMode", "0"},
                         {"folder", "/srv/Scans"},
                         {"format", kTiff},
                         {"formats", "2"},
                         {"tiffEnabled", "1"},
                         {"tiff", "CCITT Group 4 fax"},
                         {"tiffEntries", "6"},
                         {"language", "2"},
                         {"quality", "60"}});
    // Colour mode 2 leaves 4 TIFF entries, and index 1 is LZW. The entry is restored although JPG
    // keeps the TIFF box disabled, so a later change to TIFF finds it.
    QTest::newRow("timer with delay and quantity, JPG in colour")
        << StoredValues{{"Multiple", 1},       {"SingleFile", 0}, {"ADF", 0},
                        {"Timer", 1},          {"Delay", 15},     {"Quantity", 4},
                        {"Resolution", 0},     {"ColorMode", 2},  {"Folder", ""},
                        {"Format", 2},         {"Language", 1},   {"Compression", 90},
                        {"TIFFCompression", 1}}
        << defaultsWith({{"multiple", "1"},
                         {"timer", "1"},
                         {"timerFields", "1"},
                         {"delay", "15"},
                         {"quantity", "4"},
                         {"resolution", "75"},
                         {"resolutionEntry", "0"},
                         {"colorMode", "2"},
                         {"format", kJpg},
                         {"qualityEnabled", "1"},
                         {"quality", "90"},
                         {"tiff", "LZW compression"},
                         {"tiffEntries", "4"}});
    QTest::newRow("only Multiple: the rest keeps its defaults")
        << StoredValues{{"Multiple", 1}} << defaultsWith({{"multiple", "1"}});
    // Index 1 is the default as well, yet the list goes from 7 entries to 4. The rule therefore
    // has to run for a loaded colour mode even when the selection does not change; a combo box
    // sends no index change for the index it already has.
    QTest::newRow("the stored default colour mode still rebuilds the TIFF list")
        << StoredValues{{"Multiple", 0}, {"Resolution", 2}, {"ColorMode", 1}}
        << defaultsWith({{"tiff", "No compression"}, {"tiffEntries", "4"}});
    // ColorMode 0 is loaded but 1 is expected, and the TIFF list has the 4 entries of gray, not
    // the 6 of black/white. So the list must be rebuilt again after the format rule has changed
    // the mode.
    QTest::newRow("black/white with JPG: the format rule switches to gray")
        << StoredValues{{"Multiple", 0},
                        {"Resolution", 2},
                        {"ColorMode", 0},
                        {"Folder", "/x"},
                        {"Format", 2}}
        << defaultsWith({{"folder", "/x"},
                         {"format", kJpg},
                         {"qualityEnabled", "1"},
                         {"colorMode", "1"},
                         {"tiff", "No compression"},
                         {"tiffEntries", "4"}});
    // Format 6 and TIFFCompression 6 are the first indexes past their 6-entry lists. Such an index
    // clears the selection and does not fall back to the default. The language differs: 7 is
    // ignored and 1 stays active.
    QTest::newRow("indexes outside their lists select none")
        << StoredValues{{"Multiple", 0},     {"Resolution", 13},    {"ColorMode", 3},
                        {"Folder", "/x"},    {"Format", 6},         {"Language", 7},
                        {"Compression", 75}, {"TIFFCompression", 6}}
        << defaultsWith({{"resolution", ""},
                         {"resolutionEntry", "-1"},
                         {"colorMode", "-1"},
                         {"folder", "/x"},
                         {"format", ""},
                         {"tiff", ""},
                         {"tiffEntries", "6"}});
    // The text is no number, so the mode stays at 1 and its rule does not run: the TIFF list keeps
    // all 7 entries, unlike the row with a stored 1. Resolution and Folder still load.
    QTest::newRow("letters as the colour mode: only that value keeps its default")
        << StoredValues{{"Multiple", 0},
                        {"Resolution", 6},
                        {"ColorMode", "colour"},
                        {"Folder", "/x"}}
        << defaultsWith({{"resolution", "600"}, {"resolutionEntry", "6"}, {"folder", "/x"}});
}

void MainWindowSettingsTest::storedValuesSetTheControlsWithTheirRules() {
    QFETCH(StoredValues, values);
    QFETCH(State, expected);

    // The store must be filled before open(), as the window reads it during its first show.
    store(values);
    open();
    QCOMPARE(state(), expected);
}

void MainWindowSettingsTest::closeSavesTheWindowAndTheNextStartShowsIt() {
    ClientMainWindow& w = open();
    w.cb_Multiple->setChecked(true);
    w.rb_OneFile->setChecked(true);
    w.cb_Adf->setChecked(true);
    w.cb_Duplex->setChecked(true);
    w.cmb_Resolution->setCurrentIndex(6);
    w.cmb_ColorMode->setCurrentIndex(2);
    w.edt_Folder->setText("/home/Ann/Scans");
    // Chosen after the file option, as index 1 means TIFF only in the 2-entry list. The TIFF entry
    // below follows the colour mode for the same reason: its list depends on the mode.
    w.cmb_Format->setCurrentIndex(1);
    w.cmb_TIFF->setCurrentIndex(2);
    w.edt_Compression->setText("55");
    languages_->setActiveLanguage(LanguageDispatcher::kRussian);
    // Taken before the close, to be compared with the state of a newly built window.
    const State before = state();

    QVERIFY(w.close());
    // Compares the complete map, so an extra key fails as much as a missing one. The quality of 55
    // is saved although TIFF leaves its box disabled, and the language comes from the dispatcher,
    // not from a control.
    QCOMPARE(storedText(), (QMap<QString, QString>{{"Multiple", "1"},
                                                   {"SingleFile", "1"},
                                                   {"ADF", "1"},
                                                   {"Duplex", "1"},
                                                   {"SkipBlank", "0"},
                                                   {"Timer", "0"},
                                                   {"Delay", "0"},
                                                   {"Quantity", "0"},
                                                   {"Resolution", "6"},
                                                   {"ColorMode", "2"},
                                                   {"Folder", "/home/Ann/Scans"},
                                                   {"Format", "1"},
                                                   {"Language", "2"},
                                                   {"Compression", "55"},
                                                   {"TIFFCompression", "2"}}));
    // Destroys the window behind w, which must not be used from here on.
    open();
    QCOMPARE(state(), before);
}

// The delay is not saved, every other value is; the empty folder the window never loaded is not
// written either.
void MainWindowSettingsTest::lettersInTheDelayCostOnlyTheDelay() {
    ClientMainWindow& w = open();
    w.cb_Multiple->setChecked(true);
    w.cb_UseTimer->setChecked(true);
    w.edt_Delay->setText("ten");
    QVERIFY(w.close());
    // QMap returns its keys sorted, so the expected list has to stay in alphabetical order. It has
    // 13 names, the 15 of a full save without Delay and Folder.
    QCOMPARE(storedText().keys(),
             (QStringList{"ADF", "ColorMode", "Compression", "Duplex", "Format", "Language",
                          "Multiple", "Quantity", "Resolution", "SingleFile", "SkipBlank",
                          "TIFFCompression", "Timer"}));
}

void MainWindowSettingsTest::typedResolutionIsNotRemembered_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shownNextTime");

    // The box starts at entry 2 (150) and only its text is changed, so a stored 4 shows that the
    // saved index follows the text, not the entry selected before.
    QTest::newRow("a value of the list") << "300"
                                         << "4"
                                         << "300";
    // Only an index is saved, and 250 has none. The store gets -1, the number itself is lost, and
    // the next start selects no entry instead of returning to 150.
    QTest::newRow("a value the list lacks") << "250"
                                            << "-1"
                                            << "";
}

void MainWindowSettingsTest::typedResolutionIsNotRemembered() {
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(QString, shownNextTime);

    ClientMainWindow& w = open();
    w.cmb_Resolution->setEditText(typed);
    QVERIFY(w.close());
    QCOMPARE(storedText().value("Resolution"), stored);
    open();
    // Reads through window_, because w refers to the window that open() has just replaced.
    QCOMPARE(window_->cmb_Resolution->currentText(), shownNextTime);
}

void MainWindowSettingsTest::commandLineOverridesTheStoredValues_data() {
    QTest::addColumn<StoredValues>("values");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<State>("expected");

    // Both sides and skip blank are on here, so that the /adf row can show them being switched
    // off.
    const StoredValues feederStored{
        {"Multiple", 1}, {"SingleFile", 0}, {"ADF", 1}, {"Duplex", 1}, {"SkipBlank", 1}};
    // Timer and single file are on here, the two choices that /adf with /onefile=0 has to undo.
    const StoredValues timerStored{{"Multiple", 1}, {"SingleFile", 1}, {"ADF", 0},
                                   {"Timer", 1},    {"Delay", 5},      {"Quantity", 2}};

    QTest::newRow("no arguments") << StoredValues{} << QStringList{} << kDefaults;
    QTest::newRow("/resolution=300 selects the entry")
        << StoredValues{} << QStringList{"/resolution=300"}
        << defaultsWith({{"resolution", "300"}, {"resolutionEntry", "4"}});
    QTest::newRow("/resolution=250 is typed into the box")
        << StoredValues{} << QStringList{"/resolution=250"}
        << defaultsWith({{"resolution", "250"}, {"resolutionEntry", "-1"}});
    // The argument counts from 1 and the list from 0, so 1 becomes index 0. The colour rule runs
    // as it does for a stored mode and leaves 6 TIFF entries.
    QTest::newRow("/mode=1 selects black/white")
        << StoredValues{} << QStringList{"/mode=1"}
        << defaultsWith({{"colorMode", "0"}, {"tiff", "No compression"}, {"tiffEntries", "6"}});
    // Mode 4 would be index 3, which is past the list. A stored index 3 clears the selection, but
    // an argument out of range leaves the current one alone.
    QTest::newRow("/mode=4 leaves the stored colour mode")
        << StoredValues{{"Multiple", 0}, {"Resolution", 2}, {"ColorMode", 2}}
        << QStringList{"/mode=4"}
        << defaultsWith({{"colorMode", "2"}, {"tiff", "No compression"}, {"tiffEntries", "4"}});
    QTest::newRow("/ext=pdf") << StoredValues{} << QStringList{"/ext=pdf"}
                              << defaultsWith({{"format", kPdf}});
    QTest::newRow("/ext=xyz leaves the last entry")
        << StoredValues{} << QStringList{"/ext=xyz"}
        << defaultsWith({{"format", kTiff}, {"tiffEnabled", "1"}});
    // The upper-case JPG also checks that the extension is matched without regard to case. The
    // colour mode is missing from the changes because it ends at its default: /mode=1 sets 0, then
    // the JPG rule sets 1.
    QTest::newRow("/mode=1 /ext=jpg: JPG turns black/white to gray")
        << StoredValues{} << QStringList{"/mode=1", "/ext=JPG"}
        << defaultsWith({{"format", kJpg},
                         {"qualityEnabled", "1"},
                         {"tiff", "No compression"},
                         {"tiffEntries", "4"}});
    // The folder name contains "mode". Colour mode and TIFF list stay at their defaults, so an
    // option name inside another option's value must not count as that option.
    QTest::newRow("/path=d:\\modes sets the folder")
        << StoredValues{} << QStringList{"/path=d:\\modes"}
        << defaultsWith({{"folder", "d:\\modes"}});
    QTest::newRow("--path keeps the letter case")
        << StoredValues{} << QStringList{"--path=/srv/Text"}
        << defaultsWith({{"folder", "/srv/Text"}});
    // The format is not among the changes, so BMP is expected and the quality box stays disabled:
    // with /adf and no /onefile, the requested jpg does not last.
    QTest::newRow("/adf /ext=jpg ends with the first entry")
        << StoredValues{} << QStringList{"/adf", "/ext=jpg"}
        << defaultsWith({{"multiple", "1"}, {"adf", "1"}});
    // With one file for all pages the list has 2 formats, and here the requested extension does
    // hold.
    QTest::newRow("/adf /onefile=1 /ext=tif")
        << StoredValues{} << QStringList{"/adf", "/onefile=1", "/ext=tif"}
        << defaultsWith({{"multiple", "1"},
                         {"adf", "1"},
                         {"oneFile", "1"},
                         {"multiFile", "0"},
                         {"format", kTiff},
                         {"formats", "2"},
                         {"tiffEnabled", "1"}});
    QTest::newRow("/adf /duplex=1")
        << StoredValues{} << QStringList{"/adf", "/duplex=1"}
        << defaultsWith({{"multiple", "1"}, {"adf", "1"}, {"duplex", "1"}});
    // Both options count only together with /adf, so the whole default state is expected.
    QTest::newRow("/duplex=1 /onefile=1 without /adf do nothing")
        << StoredValues{} << QStringList{"/duplex=1", "/onefile=1"} << kDefaults;
    // With /adf, a missing /duplex means off, not "as stored". This differs from the last row,
    // where options without an argument keep their stored values.
    QTest::newRow("/adf clears the stored both sides and skip blank")
        << feederStored << QStringList{"/adf"} << defaultsWith({{"multiple", "1"}, {"adf", "1"}});
    // The timer goes off and its fields are disabled, but their texts 5 and 2 remain. With
    // /onefile=0 the full list of 6 formats is back.
    QTest::newRow("/adf /onefile=0 after a stored timer and multipage file")
        << timerStored << QStringList{"/adf", "/onefile=0"}
        << defaultsWith({{"multiple", "1"}, {"adf", "1"}, {"delay", "5"}, {"quantity", "2"}});
    // Stored resolution 6 (600) gives way to entry 0 (75), while colour, folder and format stay.
    // Format 3 is PDF in the full list of 6.
    QTest::newRow("what no key names keeps its stored value")
        << StoredValues{{"Multiple", 0},
                        {"Resolution", 6},
                        {"ColorMode", 2},
                        {"Folder", "/kept"},
                        {"Format", 3}}
        << QStringList{"/resolution=75"}
        << defaultsWith({{"resolution", "75"},
                         {"resolutionEntry", "0"},
                         {"colorMode", "2"},
                         {"folder", "/kept"},
                         {"format", kPdf},
                         {"tiff", "No compression"},
                         {"tiffEntries", "4"}});
}

void MainWindowSettingsTest::commandLineOverridesTheStoredValues() {
    QFETCH(StoredValues, values);
    QFETCH(QStringList, arguments);
    QFETCH(State, expected);

    // Stored values go in first and the arguments reach the window through open(), so the final
    // state shows which of the two wins.
    store(values);
    open(arguments);
    QCOMPARE(state(), expected);
}

NORVANE_QT_TEST(MainWindowSettingsTest);
#include "main_window_settings_test.moc"
