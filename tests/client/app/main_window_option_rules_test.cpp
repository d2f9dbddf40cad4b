// The option rules of the main window, driven through its controls: once by clicks as a user
// makes them, once by the program setting the same controls.
#include <QComboBox>
#include <QListView>
#include <QSet>
#include <QStringList>
#include <QTest>
#include <memory>

#include "client/app/language_dispatcher.h"
#include "client/app/main_window.h"
#include "tests/client/private_settings_store.h"
#include "tests/qttest/registered_test.h"

using norvane::client::ClientMainWindow;
using norvane::client::LanguageDispatcher;

namespace {

// The two ways to drive a control. Clicks go through mouse events and need a usable control;
// Program calls the setters, which work on a disabled control too. The rules must end in the same
// state either way. The data columns carry it as an int.
enum class Driver { Clicks, Program };

// The order counts, as the rows select by index: JPG is 2, PNG is 4 and TIFF is 5.
const QStringList kFullList{"BMP (Windows Bitmap)",
                            "GIF (Graphic Interchange Format)",
                            "JPG (JPEG)",
                            "PDF (Portable Document Format)",
                            "PNG (Portable Network Graphics)",
                            "TIFF (Tag Image File Format)"};
// The list for a single multipage file. Indexes shift here: "format:1" means TIFF in this list but
// GIF in the full one.
const QStringList kMultipageList{"PDF (Portable Document Format)", "TIFF (Tag Image File Format)"};
// The list before any colour mode change: it holds the fax compressions and JPEG DCT side by side,
// while each of the two lists below drops a part of it.
const QStringList kInitialTiff{"No compression",    "CCITT Huffman RLE", "CCITT Group 3 fax",
                               "CCITT Group 4 fax", "LZW compression",   "JPEG DCT",
                               "Generic RLE"};
// Without JPEG DCT, which does not serve black/white images.
const QStringList kBlackWhiteTiff{"No compression",    "CCITT Huffman RLE", "CCITT Group 3 fax",
                                  "CCITT Group 4 fax", "LZW compression",   "Generic RLE"};
// Without the three CCITT entries, which are for black/white images. "tiff:3" is therefore Generic
// RLE here, but the Group 4 fax in the initial list.
const QStringList kGrayColorTiff{"No compression", "LZW compression", "JPEG DCT", "Generic RLE"};

// The document controls whose enabled and checked states the rules decide.
const QStringList kDocumentControls{"cb_Multiple", "rb_MultiFile", "rb_OneFile", "cb_Adf",
                                    "cb_Duplex",   "cb_SkipBlank", "cb_UseTimer"};
// These four are expected to switch together, so the data rows name them as one, "timer fields".
const QStringList kTimerFields{"lbl_Delay", "edt_Delay", "lbl_Quantity", "edt_Quantity"};

QStringList itemsOf(const QComboBox* combo) {
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) {
        items << combo->itemText(i);
    }
    return items;
}

// A control's own enabled state, as the rules set it; a disabled group box additionally blocks
// the controls inside it.
bool ownEnabled(const QWidget* widget) {
    // Qt sets this attribute when a widget is disabled itself, but not when it is merely inside a
    // disabled parent. isEnabled() would mix the two, and a disabled group box would hide what the
    // rules did to its contents.
    return !widget->testAttribute(Qt::WA_ForceDisabled);
}

}  // namespace

// Each data row gets a new window from init(). run() applies the row's actions one after another,
// and the test function then compares the resulting state with the row.
class OptionRulesTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void documentOptions_data();
    void documentOptions();
    void formatAndCompression_data();
    void formatAndCompression();
    void ruleRunsAgainWhenStateWasAlreadySet();
    void arrowButtonsStayUsableAndStepWithinRange();

  private:
    template <typename T>
    T* control(const QString& name) {
        T* found = window_->findChild<T*>(name);
        if (found == nullptr) {
            qFatal("no control %s", qPrintable(name));
        }
        return found;
    }
    void run(const QStringList& actions, Driver driver);
    void setToggle(QAbstractButton* button, bool on, Driver driver);
    void select(QComboBox* combo, int index, Driver driver);

    PrivateSettingsStore store_;
    std::unique_ptr<LanguageDispatcher> languages_;
    std::unique_ptr<ClientMainWindow> window_;
};

// Sets no option, so the "start" rows describe the window just as it opens. It must be on screen
// before the click driver can aim at its controls.
void OptionRulesTest::init() {
    languages_ = std::make_unique<LanguageDispatcher>();
    window_ = std::make_unique<ClientMainWindow>(*languages_);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

void OptionRulesTest::cleanup() {
    // The window was built on a reference to the dispatcher, so it has to go first.
    window_.reset();
    languages_.reset();
}

void OptionRulesTest::setToggle(QAbstractButton* button, bool on, Driver driver) {
    if (driver == Driver::Program) {
        // setChecked() emits toggled() when the state changes, but not clicked(), so a rule tied
        // to clicks alone would fail the program rows.
        button->setChecked(on);
        return;
    }
    // A click on a disabled button does nothing; failing here names the control and not just the
    // wrong end state.
    QVERIFY2(button->isEnabled(), qPrintable(button->objectName() + " is not clickable"));
    // A click flips a check box, so asking for "on" when it is already on would clear it. Rows
    // must therefore list real changes only.
    QVERIFY2(button->isChecked() != on, qPrintable(button->objectName() + " is already so"));
    // On the indicator: a wide check box reacts only to clicks on its indicator and text.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
    QCOMPARE(button->isChecked(), on);
}

void OptionRulesTest::select(QComboBox* combo, int index, Driver driver) {
    if (driver == Driver::Program) {
        // Emits currentIndexChanged() if the index differs, but not activated(), which is kept for
        // a choice by the user.
        combo->setCurrentIndex(index);
        return;
    }
    QVERIFY2(combo->isEnabled(), qPrintable(combo->objectName() + " is not clickable"));
    combo->showPopup();
    QAbstractItemView* list = combo->view();
    // The popup may open with a delay, and the position of an entry is usable only once the list
    // is laid out.
    QTRY_VERIFY(list->isVisible());
    // visualRect() is in the coordinates of the viewport, so the click below goes to the viewport
    // and not to the view itself.
    const QRect entry = list->visualRect(combo->model()->index(index, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, entry.center());
    // Choosing an entry closes the popup. Waiting for that keeps an open popup from catching the
    // next action's clicks.
    QTRY_VERIFY(!list->isVisible());
    // Holds even where a rule reacts, since such a rule changes the other list: black/white chosen
    // under JPG moves the format, not the colour mode.
    QCOMPARE(combo->currentIndex(), index);
}

// Actions: "multiple+" / "multiple-", "adf+", "timer+", "duplex+", "skip+" (and "-"),
// "onefile", "multifile", "color:N", "format:N", "tiff:N".
void OptionRulesTest::run(const QStringList& actions, Driver driver) {
    for (const QString& action : actions) {
        // "format:4" splits into the name "format" and the index 4. A toggle has no colon, so its
        // index comes out as 0 and is not used.
        const QString name = action.section(':', 0, 0);
        const int index = action.section(':', 1, 1).toInt();
        const bool on = action.endsWith('+');
        // "multiple+" becomes "multiple". For the other kinds this cuts a character that matters,
        // "format:4" to "format:" and "onefile" to "onefil", so they match no toggle and fall
        // through to the later branches.
        const QString toggle = action.chopped(1);
        if (toggle == "multiple") {
            setToggle(control<QCheckBox>("cb_Multiple"), on, driver);
        } else if (toggle == "adf") {
            setToggle(control<QCheckBox>("cb_Adf"), on, driver);
        } else if (toggle == "timer") {
            setToggle(control<QCheckBox>("cb_UseTimer"), on, driver);
        } else if (toggle == "duplex") {
            setToggle(control<QCheckBox>("cb_Duplex"), on, driver);
        } else if (toggle == "skip") {
            setToggle(control<QCheckBox>("cb_SkipBlank"), on, driver);
        } else if (action == "onefile") {
            // Radio buttons are only ever switched on; choosing one clears its partner.
            setToggle(control<QRadioButton>("rb_OneFile"), true, driver);
        } else if (action == "multifile") {
            setToggle(control<QRadioButton>("rb_MultiFile"), true, driver);
        } else if (name == "color") {
            select(control<QComboBox>("cmb_ColorMode"), index, driver);
        } else if (name == "format") {
            select(control<QComboBox>("cmb_Format"), index, driver);
        } else if (name == "tiff") {
            select(control<QComboBox>("cmb_TIFF"), index, driver);
        } else {
            // A misspelt action fails the row and does not pass as a step that changed nothing.
            QFAIL(qPrintable("unknown action " + action));
        }
        // A failed check in setToggle() or select() returns from that helper only. Without this
        // test the remaining actions would run on a wrong state and bury the first message.
        if (QTest::currentTestFailed()) {
            return;
        }
    }
}

void OptionRulesTest::documentOptions_data() {
    QTest::addColumn<int>("driver");
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QStringList>("enabled");  // controls enabled, "timer fields", "gb_AutoScan"
    QTest::addColumn<QStringList>("checked");

    struct Row {
        const char* name;
        QStringList actions;
        QStringList enabled;
        QStringList checked;
    };
    // The state with several documents and no feeder: the timer box is usable, both sides and skip
    // blank are not.
    const QStringList multipleEnabled{"cb_Multiple", "rb_MultiFile", "rb_OneFile",
                                      "cb_Adf",      "gb_AutoScan",  "cb_UseTimer"};
    // With the feeder checked the roles swap: both sides and skip blank become usable and the
    // timer box does not.
    const QStringList feederEnabled{"cb_Multiple", "rb_MultiFile", "rb_OneFile", "cb_Adf",
                                    "cb_Duplex",   "cb_SkipBlank", "gb_AutoScan"};
    // The first two rows differ in gb_AutoScan: the group box is usable when the window opens, but
    // not once cb_Multiple has been set and cleared. Clearing an option also unchecks what depends
    // on it: "multiple+", "adf+", "duplex+", "skip+", "multiple-" leaves just rb_MultiFile
    // checked, as the radio buttons keep their choice.
    const Row rows[] = {
        {"start", {}, {"cb_Multiple", "gb_AutoScan"}, {"rb_MultiFile"}},
        {"multiple cleared again", {"multiple+", "multiple-"}, {"cb_Multiple"}, {"rb_MultiFile"}},
        {"multiple, no feeder, no timer",
         {"multiple+"},
         multipleEnabled,
         {"cb_Multiple", "rb_MultiFile"}},
        {"multiple, no feeder, timer",
         {"multiple+", "timer+"},
         multipleEnabled + QStringList{"timer fields"},
         {"cb_Multiple", "rb_MultiFile", "cb_UseTimer"}},
        {"multiple with feeder",
         {"multiple+", "adf+"},
         feederEnabled,
         {"cb_Multiple", "rb_MultiFile", "cb_Adf"}},
        {"feeder checked while the timer runs clears the timer",
         {"multiple+", "timer+", "adf+"},
         feederEnabled,
         {"cb_Multiple", "rb_MultiFile", "cb_Adf"}},
        {"feeder with both sides and skip blank",
         {"multiple+", "adf+", "duplex+", "skip+"},
         feederEnabled,
         {"cb_Multiple", "rb_MultiFile", "cb_Adf", "cb_Duplex", "cb_SkipBlank"}},
        {"clearing the feeder clears both sides and skip blank",
         {"multiple+", "adf+", "duplex+", "skip+", "adf-"},
         multipleEnabled,
         {"cb_Multiple", "rb_MultiFile"}},
        {"clearing multiple while the feeder is checked",
         {"multiple+", "adf+", "duplex+", "skip+", "multiple-"},
         {"cb_Multiple"},
         {"rb_MultiFile"}},
        {"checking multiple again leaves the feeder clear",
         {"multiple+", "adf+", "multiple-", "multiple+"},
         multipleEnabled,
         {"cb_Multiple", "rb_MultiFile"}},
        {"clearing multiple while the timer runs",
         {"multiple+", "timer+", "multiple-"},
         {"cb_Multiple"},
         {"rb_MultiFile"}},
        {"radio buttons keep their selection while disabled",
         {"multiple+", "onefile", "multiple-"},
         {"cb_Multiple"},
         {"rb_OneFile"}},
    };
    for (const Row& row : rows) {
        // Every row runs twice, as "start (clicks)" and "start (program)", with the same expected
        // state.
        for (Driver driver : {Driver::Clicks, Driver::Program}) {
            const char* by = driver == Driver::Clicks ? "clicks" : "program";
            QTest::addRow("%s (%s)", row.name, by)
                << static_cast<int>(driver) << row.actions << row.enabled << row.checked;
        }
    }
}

void OptionRulesTest::documentOptions() {
    QFETCH(int, driver);
    QFETCH(QStringList, actions);
    QFETCH(QStringList, enabled);
    QFETCH(QStringList, checked);

    run(actions, static_cast<Driver>(driver));
    // run() can only return from itself on failure, so the test has to stop here by its own check.
    if (QTest::currentTestFailed()) {
        return;
    }

    // Sets, because the order of names in a row has no meaning.
    QSet<QString> actualEnabled;
    QSet<QString> actualChecked;
    for (const QString& name : kDocumentControls) {
        auto* button = control<QAbstractButton>(name);
        if (ownEnabled(button)) {
            actualEnabled << name;
        }
        // Read whether or not the control is usable: a disabled radio button still shows its
        // selection, and the rows expect that.
        if (button->isChecked()) {
            actualChecked << name;
        }
    }
    // Handled apart from the loop, as a group box is no QAbstractButton.
    if (ownEnabled(control<QGroupBox>("gb_AutoScan"))) {
        actualEnabled << "gb_AutoScan";
    }
    const auto fieldEnabled = [this](const QString& name) {
        return ownEnabled(control<QWidget>(name));
    };
    const bool fieldsEnabled = std::all_of(kTimerFields.begin(), kTimerFields.end(), fieldEnabled);
    const bool fieldsDisabled =
        std::none_of(kTimerFields.begin(), kTimerFields.end(), fieldEnabled);
    // If two of the four were usable and two not, both flags would be false. That mixed state
    // fails here, before it could pass as "not enabled".
    QVERIFY2(fieldsEnabled || fieldsDisabled, "the four timer fields differ");
    if (fieldsEnabled) {
        actualEnabled << "timer fields";
    }

    // An exact match: a control usable beyond the expected ones fails as much as a missing one.
    QCOMPARE(actualEnabled, QSet<QString>(enabled.begin(), enabled.end()));
    QCOMPARE(actualChecked, QSet<QString>(checked.begin(), checked.end()));
}

void OptionRulesTest::formatAndCompression_data() {
    QTest::addColumn<int>("driver");
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QStringList>("formats");
    // An index into the row's own formats list, so 1 is TIFF beside the short list.
    QTest::addColumn<int>("format");
    // 0 is black/white, 1 gray and 2 colour; the window opens with 1.
    QTest::addColumn<int>("colorMode");
    // Replaced on a colour mode change and not on a format change. After "format:5" alone the
    // initial list is still there; after "format:5", "color:2" it is the gray-and-colour one.
    QTest::addColumn<QStringList>("tiffList");
    // Back to 0 on each colour change, but kept across formats: "tiff:3", "format:2", "format:5"
    // still ends at 3.
    QTest::addColumn<int>("tiff");
    QTest::addColumn<bool>("qualityEnabled");
    QTest::addColumn<bool>("tiffEnabled");

    // JPG and black/white exclude each other, and the later choice wins. "color:0", "format:2"
    // keeps JPG and moves the colour mode to 1, which also loads the gray-and-colour list.
    // "format:2", "color:0" keeps black/white and moves the format to 4, PNG, so the quality
    // fields are disabled again.
    struct Row {
        const char* name;
        QStringList actions;
        QStringList formats;
        int format;
        int colorMode;
        QStringList tiffList;
        int tiff;
        bool qualityEnabled;
        bool tiffEnabled;
    };
    // The initial TIFF list shows its first entry, "No compression", which is what a list with
    // none selected sends too.
    const Row rows[] = {
        {"start", {}, kFullList, 0, 1, kInitialTiff, 0, false, false},
        {"single multipage file offers PDF and TIFF",
         {"multiple+", "onefile"},
         kMultipageList,
         0,
         1,
         kInitialTiff,
         0,
         false,
         false},
        {"multipage TIFF",
         {"multiple+", "onefile", "format:1"},
         kMultipageList,
         1,
         1,
         kInitialTiff,
         0,
         false,
         true},
        {"one file per image brings back six entries",
         {"multiple+", "onefile", "format:1", "multifile"},
         kFullList,
         0,
         1,
         kInitialTiff,
         0,
         false,
         false},
        {"toggling multiple reselects the first entry",
         {"format:4", "multiple+"},
         kFullList,
         0,
         1,
         kInitialTiff,
         0,
         false,
         false},
        {"clearing multiple with a single file brings back six entries",
         {"multiple+", "onefile", "format:1", "multiple-"},
         kFullList,
         0,
         1,
         kInitialTiff,
         0,
         false,
         false},
        {"TIFF keeps the initial compressions until the colour mode changes",
         {"format:5"},
         kFullList,
         5,
         1,
         kInitialTiff,
         0,
         false,
         true},
        {"JPG enables the quality fields",
         {"format:2"},
         kFullList,
         2,
         1,
         kInitialTiff,
         0,
         true,
         false},
        {"JPG with black/white switches to gray",
         {"color:0", "format:2"},
         kFullList,
         2,
         1,
         kGrayColorTiff,
         0,
         true,
         false},
        {"black/white with JPG switches to PNG",
         {"format:2", "color:0"},
         kFullList,
         4,
         0,
         kBlackWhiteTiff,
         0,
         false,
         false},
        {"black/white offers the fax compressions",
         {"format:5", "color:0"},
         kFullList,
         5,
         0,
         kBlackWhiteTiff,
         0,
         false,
         true},
        {"colour offers the gray-and-colour compressions",
         {"format:5", "color:2"},
         kFullList,
         5,
         2,
         kGrayColorTiff,
         0,
         false,
         true},
        {"each colour change selects no compression again",
         {"format:5", "color:2", "tiff:2", "color:1"},
         kFullList,
         5,
         1,
         kGrayColorTiff,
         0,
         false,
         true},
        {"the chosen compression stays while the format changes",
         {"format:5", "color:2", "tiff:3", "format:2", "format:5"},
         kFullList,
         5,
         2,
         kGrayColorTiff,
         3,
         false,
         true},
    };
    for (const Row& row : rows) {
        for (Driver driver : {Driver::Clicks, Driver::Program}) {
            const char* by = driver == Driver::Clicks ? "clicks" : "program";
            QTest::addRow("%s (%s)", row.name, by)
                << static_cast<int>(driver) << row.actions << row.formats << row.format
                << row.colorMode << row.tiffList << row.tiff << row.qualityEnabled
                << row.tiffEnabled;
        }
    }
}

void OptionRulesTest::formatAndCompression() {
    QFETCH(int, driver);
    QFETCH(QStringList, actions);
    QFETCH(QStringList, formats);
    QFETCH(int, format);
    QFETCH(int, colorMode);
    QFETCH(QStringList, tiffList);
    QFETCH(int, tiff);
    QFETCH(bool, qualityEnabled);
    QFETCH(bool, tiffEnabled);

    run(actions, static_cast<Driver>(driver));
    if (QTest::currentTestFailed()) {
        return;
    }

    auto* cmbFormat = control<QComboBox>("cmb_Format");
    auto* cmbTiff = control<QComboBox>("cmb_TIFF");
    // The entries are compared before the index, since an index says which format is chosen only
    // within a known list.
    QCOMPARE(itemsOf(cmbFormat), formats);
    QCOMPARE(cmbFormat->currentIndex(), format);
    QCOMPARE(control<QComboBox>("cmb_ColorMode")->currentIndex(), colorMode);
    QCOMPARE(itemsOf(cmbTiff), tiffList);
    QCOMPARE(cmbTiff->currentIndex(), tiff);
    // isEnabled() here, not ownEnabled(): what counts is whether the user can reach the quality
    // fields at all.
    QCOMPARE(control<QLabel>("lbl_Compression")->isEnabled(), qualityEnabled);
    QCOMPARE(control<QLineEdit>("edt_Compression")->isEnabled(), qualityEnabled);
    QCOMPARE(cmbTiff->isEnabled(), tiffEnabled);
}

void OptionRulesTest::ruleRunsAgainWhenStateWasAlreadySet() {
    // The settings load and the command line set controls that may already be so, and still
    // rely on their rules running.
    auto* multiple = control<QCheckBox>("cb_Multiple");
    auto* format = control<QComboBox>("cmb_Format");
    multiple->setChecked(true);
    // The first setChecked() ran the rule, which selects format 0, so a different format is chosen
    // now to make a further run visible.
    format->setCurrentIndex(5);
    // The box is checked already, so no signal is sent and the format stays at 5.
    multiple->setChecked(true);
    QCOMPARE(format->currentIndex(), 5);
    // Called directly, the rule runs in spite of the unchanged box and puts the format back to 0.
    window_->cb_MultipleClick();
    QCOMPARE(format->currentIndex(), 0);

    auto* adf = control<QCheckBox>("cb_Adf");
    adf->setChecked(true);
    control<QCheckBox>("cb_Duplex")->setChecked(true);
    adf->setChecked(false);
    // By now the box is clear and its rule may have run; running it again must lead to the same
    // state, both sides cleared and the timer usable.
    window_->cb_AdfClick();
    QVERIFY(!control<QCheckBox>("cb_Duplex")->isChecked());
    QVERIFY(ownEnabled(control<QCheckBox>("cb_UseTimer")));
}

void OptionRulesTest::arrowButtonsStayUsableAndStepWithinRange() {
    auto* edit = control<QLineEdit>("edt_Compression");
    auto* arrows = control<QWidget>("ud_Compression");
    // The window opens with BMP, so the quality field is disabled, yet its arrows stay usable and
    // can change its text.
    QVERIFY(!edit->isEnabled());
    QVERIFY(arrows->isEnabled());

    struct Step {
        QString before;
        int steps;
        QString after;
    };
    // The quality steps by 5 and stays within 0 to 100: 98 + 5 = 103 becomes 100, and 3 - 5 = -2
    // becomes 0. Text that is no number counts as 0, so "abc" goes to 5.
    const Step steps[] = {{"75", 1, "80"},   {"75", -1, "70"}, {"98", 1, "100"},
                          {"100", 1, "100"}, {"3", -1, "0"},   {"abc", 1, "5"}};
    auto* upDown = window_->ud_Compression;
    for (const Step& step : steps) {
        // The text is set directly, so stepBy() has to start from what the field shows and not
        // from a value remembered from the previous step.
        edit->setText(step.before);
        upDown->stepBy(step.steps);
        QCOMPARE(edit->text(), step.after);
    }

    // The timer edits step by 1 between 0 and 100.
    window_->edt_Delay->setText("99");
    window_->ud_Delay->stepBy(1);
    // The first step reaches 100; the second must leave it there.
    window_->ud_Delay->stepBy(1);
    QCOMPARE(window_->edt_Delay->text(), QString("100"));
}

NORVANE_QT_TEST(OptionRulesTest);
#include "main_window_option_rules_test.moc"
