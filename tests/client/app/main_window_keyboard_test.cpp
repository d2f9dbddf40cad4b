// The main window from the keyboard and for screen readers: the default button, shortcuts,
// access keys in both languages, the numeric fields' keys, the Tab order and the fields' names.
#include <QAction>
#include <QApplication>
#include <QHash>
#include <QLabel>
#include <QMenuBar>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "client/app/add_server_dialog.h"
#include "client/app/language_dispatcher.h"
#include "client/app/main_window.h"
#include "tests/qttest/registered_test.h"

using namespace norvane::client;

namespace {

// The access key of a menu text: the character after a single "&".
QChar accessKey(const QString& text) {
    // The bound leaves out a lone "&" at the very end, since no character follows it. "TIFF
    // compressio&n" gives 'n'.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '&') {
            if (text[i + 1] != '&') {
                // Lower case makes "&S" and "&s" the same key, so the duplicate checks of the
                // callers catch such a pair.
                return text[i + 1].toLower();
            }
            // Steps over the second half of "&&", which stands for a plain ampersand. Without it
            // "A&&B" would give 'b', because the second "&" would be read as a marker.
            ++i;
        }
    }
    // A null QChar means there is no access key; callers test for it with isNull().
    return {};
}

// Searches the field's whole window, because a label is tied to its field by the buddy link and
// not by being its parent. A buddy with empty text does not count, as it gives a screen reader
// nothing to say.
bool hasLabelFor(const QWidget* field) {
    for (const QLabel* label : field->window()->findChildren<QLabel*>()) {
        if (label->buddy() == field && !label->text().isEmpty()) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Qt Test calls init() and cleanup() around each data row, so a row gets a new window and cannot
// see what an earlier one typed or selected. The settings directory is set once, in
// initTestCase(), and shared by all rows.
class MainWindowKeyboardTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void returnInAFieldStartsTheScan_data();
    void returnInAFieldStartsTheScan();
    void returnDoesNothingWhileScanIsDisabled();
    void numberFieldsStepWithArrowAndPageKeys_data();
    void numberFieldsStepWithArrowAndPageKeys();
    void tabGoesDownTheLeftColumnThenTheRightThenScan();
    void menusHaveDistinctAccessKeysInBothLanguages_data();
    void menusHaveDistinctAccessKeysInBothLanguages();
    void optionsHaveDistinctAccessKeysInBothLanguages_data();
    void optionsHaveDistinctAccessKeysInBothLanguages();
    void everyFieldHasANameInBothLanguages_data();
    void everyFieldHasANameInBothLanguages();
    void tiffCompressionHasAVisibleLabel();

  private:
    void activate();
    void chooseLanguage(const QString& name);

    QTemporaryDir settings_;
    // Declared before window_, whose constructor takes a reference to it, so the window is
    // destroyed first even without cleanup().
    std::unique_ptr<LanguageDispatcher> languages_;
    std::unique_ptr<ClientMainWindow> window_;
};

void MainWindowKeyboardTest::initTestCase() {
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(settings_.isValid());
    // Qt applies this path to QSettings objects made afterwards, so it has to come before init()
    // builds the first window.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_.path());
}

void MainWindowKeyboardTest::init() {
    languages_ = std::make_unique<LanguageDispatcher>();
    window_ = std::make_unique<ClientMainWindow>(*languages_);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    activate();
    // Every option usable that can be at once: several documents with the timer.
    window_->cb_Multiple->setChecked(true);
    // The timer box is usable with several documents only, hence the order. Timer and feeder
    // exclude each other, so both sides and skip blank, which need the feeder, stay disabled in
    // these tests.
    window_->cb_UseTimer->setChecked(true);
}

void MainWindowKeyboardTest::cleanup() {
    // The window goes first because it was built on a reference to the dispatcher.
    window_.reset();
    languages_.reset();
}

void MainWindowKeyboardTest::activate() {
    window_->activateWindow();
    // While no window of the program is active, QApplication::focusWidget() is null and the focus
    // checks would have nothing to compare.
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
}

void MainWindowKeyboardTest::chooseLanguage(const QString& name) {
    languages_->setActiveLanguage(name);
    // Delivers the LanguageChange events still queued, for whatever receiver, so a caller can read
    // the new texts straight away without running an event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
}

void MainWindowKeyboardTest::returnInAFieldStartsTheScan_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    // The column holds the flags type, and Qt Test requires the exact type; a bare Qt::NoModifier
    // would be the enum type instead.
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    QTest::newRow("Return in the folder") << "edt_Folder" << int(Qt::Key_Return) << none;
    // Key_Enter is the keypad's key, so it carries the keypad modifier as a real press does. A
    // handler that compares modifiers strictly would miss it.
    QTest::newRow("Enter in the folder")
        << "edt_Folder" << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier);
    QTest::newRow("Return in the resolution") << "cmb_Resolution" << int(Qt::Key_Return) << none;
    QTest::newRow("Return in the format list") << "cmb_Format" << int(Qt::Key_Return) << none;
    QTest::newRow("Return in the delay") << "edt_Delay" << int(Qt::Key_Return) << none;
    QTest::newRow("Return on a check box") << "cb_Adf" << int(Qt::Key_Return) << none;
    // Ctrl+Return is tried on a text field and on a list, which handle keys differently
    // themselves.
    QTest::newRow("Ctrl+Return in the folder")
        << "edt_Folder" << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ControlModifier);
    QTest::newRow("Ctrl+Return on the server list")
        << "cmb_Server" << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ControlModifier);
}

void MainWindowKeyboardTest::returnInAFieldStartsTheScan() {
    QFETCH(QString, field);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);

    // A resolution that is no number ends the scan as soon as it starts, with its message. A
    // scanner is listed, or Scan would not be offered.
    window_->cmb_Scanner->addItem("test:0");
    window_->cmb_Resolution->setEditText("many");
    // Must exist before the key is sent, as a spy records only what is emitted after its creation.
    QSignalSpy finished(window_.get(), &ClientMainWindow::scanFinished);
    // The lookup goes by object name, so the names in the data rows have to match those of the
    // controls.
    auto* widget = window_->findChild<QWidget*>(field);
    QVERIFY(widget != nullptr);
    widget->setFocus();
    QTest::keyClick(widget, Qt::Key(key), modifiers);
    // There is no wait here: the signal has to arrive while the key press is handled. Exactly one
    // is expected, so a key that started the scan twice, as default button and as shortcut, would
    // fail too.
    QCOMPARE(finished.count(), 1);
    // Argument 1 of scanFinished is the message; it quotes the text typed above.
    QCOMPARE(finished.at(0).at(1).toString(), QString("'many' is not a valid integer value"));
}

void MainWindowKeyboardTest::returnDoesNothingWhileScanIsDisabled() {
    window_->cmb_Resolution->setEditText("many");
    // The button and the action are switched off separately, since each is a way to start a scan:
    // plain Return is sent for the one and Ctrl+Return for the other.
    window_->btn_Go->setEnabled(false);
    window_->scanAction->setEnabled(false);
    QSignalSpy finished(window_.get(), &ClientMainWindow::scanFinished);
    window_->edt_Folder->setFocus();
    QTest::keyClick(window_->edt_Folder, Qt::Key_Return);
    QTest::keyClick(window_->edt_Folder, Qt::Key_Return, Qt::ControlModifier);
    // A scan that did start would end on the bad resolution and be counted, as in
    // returnInAFieldStartsTheScan().
    QCOMPARE(finished.count(), 0);
}

// An arrow key moves by one step of the field and a page key by ten, and the result is held
// between 0 and 100. The delay steps by 1, so Page Up takes 5 to 15 and Page Down would give -5
// but stops at 0. The quality steps by 5, so Page Down takes 75 to 75 - 50 = 25.
void MainWindowKeyboardTest::numberFieldsStepWithArrowAndPageKeys_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("after");
    QTest::newRow("delay up") << "edt_Delay"
                              << "5" << int(Qt::Key_Up) << "6";
    QTest::newRow("delay down") << "edt_Delay"
                                << "5" << int(Qt::Key_Down) << "4";
    QTest::newRow("delay page up") << "edt_Delay"
                                   << "5" << int(Qt::Key_PageUp) << "15";
    QTest::newRow("delay page down stops at 0") << "edt_Delay"
                                                << "5" << int(Qt::Key_PageDown) << "0";
    QTest::newRow("quantity up stops at 100") << "edt_Quantity"
                                              << "100" << int(Qt::Key_Up) << "100";
    QTest::newRow("quality up by its step of 5") << "edt_Compression"
                                                 << "75" << int(Qt::Key_Up) << "80";
    QTest::newRow("quality page down by ten steps") << "edt_Compression"
                                                    << "75" << int(Qt::Key_PageDown) << "25";
}

void MainWindowKeyboardTest::numberFieldsStepWithArrowAndPageKeys() {
    QFETCH(QString, field);
    QFETCH(QString, before);
    QFETCH(int, key);
    QFETCH(QString, after);

    auto* edit = window_->findChild<QLineEdit*>(field);
    QVERIFY(edit != nullptr);
    edit->setEnabled(true);  // the quality field is usable with JPEG only
    edit->setText(before);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key(key));
    QCOMPARE(edit->text(), after);
    // The key must be used up by the field; an arrow that also moved the focus would leave the
    // user elsewhere.
    QCOMPARE(QApplication::focusWidget(), edit);
}

void MainWindowKeyboardTest::tabGoesDownTheLeftColumnThenTheRightThenScan() {
    ClientMainWindow& w = *window_;
    // The full order with everything usable. Which of these Tab really reaches depends on the
    // state, so the loop below filters it at run time.
    const QList<QWidget*> order{
        w.cmb_Server,       w.spd_AddServer,  w.spd_DelServer,   w.cmb_Scanner,
        w.cb_Multiple,      w.rb_MultiFile,   w.rb_OneFile,      w.cb_Adf,
        w.cb_Duplex,        w.cb_SkipBlank,   w.cb_UseTimer,     w.edt_Delay,
        w.edt_Quantity,     w.cmb_Resolution, w.cmb_ColorMode,   w.edt_Folder,
        w.spd_SelectFolder, w.cmb_Format,     w.edt_Compression, w.cmb_TIFF,
        w.btn_Preview,      w.btn_Go};
    QList<QWidget*> expected;
    for (QWidget* widget : order) {
        // Of radio buttons, Tab visits the selected one; the arrow keys move between them.
        const auto* radio = qobject_cast<QRadioButton*>(widget);
        if (widget->isEnabled() && (radio == nullptr || radio->isChecked())) {
            expected << widget;
        }
    }
    // From Scan, Tab comes round to the first field again.
    expected << w.cmb_Server;

    w.cmb_Server->setFocus();
    // The starting field is recorded first, so the loop needs one Tab fewer than there are
    // expected entries. With three usable fields A, B, C the expected list is A, B, C, A and three
    // Tabs are sent.
    QList<QWidget*> visited{QApplication::focusWidget()};
    for (int step = 1; step < expected.size(); ++step) {
        // Each Tab goes to the widget that has the focus now, as a real key would.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        // An editable list has its edit as the focus.
        visited << (focus->parentWidget() == w.cmb_Resolution ? w.cmb_Resolution : focus);
    }
    // Compared by name, so that a failure prints readable names and not addresses.
    const auto names = [](const QList<QWidget*>& widgets) {
        QStringList list;
        for (const QWidget* widget : widgets) {
            list << widget->objectName();
        }
        return list;
    };
    QCOMPARE(names(visited), names(expected));
}

// The column holds the names that chooseLanguage() passes to the dispatcher. Two other tests call
// this function for their own rows.
void MainWindowKeyboardTest::menusHaveDistinctAccessKeysInBothLanguages_data() {
    QTest::addColumn<QString>("language");
    QTest::newRow("English") << "English";
    QTest::newRow("Russian") << "Russian";
}

void MainWindowKeyboardTest::menusHaveDistinctAccessKeysInBothLanguages() {
    QFETCH(QString, language);
    chooseLanguage(language);

    // The first group is the menu bar itself; the entries of each of its menus then follow as
    // groups of their own.
    QList<QList<QAction*>> menus{window_->menuBar()->actions()};
    for (QAction* menu : window_->menuBar()->actions()) {
        menus << menu->menu()->actions();
    }
    for (const QList<QAction*>& entries : menus) {
        // A new set for each group: the same letter may serve in two menus, since only one is open
        // at a time.
        QSet<QChar> keys;
        for (const QAction* entry : entries) {
            // A separator has no text and a hidden entry cannot be reached, so neither needs a
            // key.
            if (entry->isSeparator() || !entry->isVisible()) {
                continue;
            }
            const QChar key = accessKey(entry->text());
            QVERIFY2(!key.isNull(), qPrintable(entry->text() + " has no access key"));
            QVERIFY2(!keys.contains(key), qPrintable(entry->text() + " repeats an access key"));
            keys << key;
        }
    }
}

void MainWindowKeyboardTest::optionsHaveDistinctAccessKeysInBothLanguages_data() {
    menusHaveDistinctAccessKeysInBothLanguages_data();
}

// Alt and a letter reaches every option, the labelled fields through their labels; no letter
// serves two controls, nor a control and a menu of the menu bar.
void MainWindowKeyboardTest::optionsHaveDistinctAccessKeysInBothLanguages() {
    QFETCH(QString, language);
    chooseLanguage(language);
    ClientMainWindow& w = *window_;

    QList<QPair<QString, QString>> controls;  // name, text
    // The titles of the menu bar share the Alt key with the controls, so they join the same check.
    // Entries inside the menus do not, as they answer only while their menu is open.
    for (QAction* menu : w.menuBar()->actions()) {
        controls.append({menu->objectName(), menu->text()});
    }
    // The casts give the braced list a single element type, which the loop needs.
    for (const QAbstractButton* button :
         {static_cast<QAbstractButton*>(w.cb_Multiple),
          static_cast<QAbstractButton*>(w.rb_MultiFile),
          static_cast<QAbstractButton*>(w.rb_OneFile), static_cast<QAbstractButton*>(w.cb_Adf),
          static_cast<QAbstractButton*>(w.cb_Duplex), static_cast<QAbstractButton*>(w.cb_SkipBlank),
          static_cast<QAbstractButton*>(w.cb_UseTimer), static_cast<QAbstractButton*>(w.btn_Go),
          static_cast<QAbstractButton*>(w.btn_Preview)}) {
        controls.append({button->objectName(), button->text()});
    }
    for (const QLabel* label : w.findChildren<QLabel*>()) {
        // findChildren() also descends into child dialogs. Their labels belong to another window
        // and may use the same letters, so they are left out.
        if (label->buddy() != nullptr && label->window() == &w) {
            controls.append({label->objectName(), label->text()});
        }
    }
    // Maps each key to the control that took it, so a clash can name both sides.
    QHash<QChar, QString> owners;
    for (const auto& [name, text] : controls) {
        const QChar key = accessKey(text);
        QVERIFY2(!key.isNull(), qPrintable(name + " \"" + text + "\" has no access key"));
        QVERIFY2(!owners.contains(key),
                 qPrintable(name + " repeats the access key of " + owners.value(key)));
        owners.insert(key, name);
    }

    // The key moves the focus to the field a label names.
    if (language == "English") {
        // Puts the focus somewhere else first, so that its arrival at the colour mode proves the
        // key worked.
        w.cmb_Resolution->setFocus();
        // For Latin letters the upper-case character code equals the Qt key code, 'A' being
        // Qt::Key_A, so the key follows the label's text.
        QTest::keyClick(&w, Qt::Key(accessKey(w.lbl_ColorMode->text()).toUpper().unicode()),
                        Qt::AltModifier);
        QTRY_VERIFY(w.cmb_ColorMode->hasFocus());
    }
}

void MainWindowKeyboardTest::everyFieldHasANameInBothLanguages_data() {
    menusHaveDistinctAccessKeysInBothLanguages_data();
}

void MainWindowKeyboardTest::everyFieldHasANameInBothLanguages() {
    QFETCH(QString, language);
    chooseLanguage(language);

    QList<QWidget*> fields;
    for (QWidget* window : {static_cast<QWidget*>(window_.get()),
                            static_cast<QWidget*>(window_->addServerDialog())}) {
        for (QWidget* field : window->findChildren<QWidget*>()) {
            // Line edits and lists show their value and not what they are for, so their name has
            // to come from elsewhere.
            const bool isField = qobject_cast<QLineEdit*>(field) || qobject_cast<QComboBox*>(field);
            // The edit inside an editable list is named by its list.
            if (isField && !qobject_cast<QComboBox*>(field->parentWidget())) {
                fields << field;
            }
        }
    }
    // Keeps the loop below from passing merely because the search found few fields or none.
    QVERIFY(fields.size() >= 12);
    for (const QWidget* field : fields) {
        // Either source will do: a name set on the field, or a label that has it as its buddy.
        QVERIFY2(!field->accessibleName().isEmpty() || hasLabelFor(field),
                 qPrintable(field->objectName() + " has no name"));
    }
}

void MainWindowKeyboardTest::tiffCompressionHasAVisibleLabel() {
    ClientMainWindow& w = *window_;
    // isVisible() also needs the parents to be shown, which init() did.
    QVERIFY(w.lbl_TIFF->isVisible());
    QCOMPARE(w.lbl_TIFF->buddy(), w.cmb_TIFF);
    QCOMPARE(w.lbl_TIFF->text(), QString("TIFF compressio&n"));

    // The label is usable exactly when the list is.
    for (int format = 0; format < w.cmb_Format->count(); ++format) {
        // Walks through every format, so the pair is compared in both states, usable and not.
        w.cmb_Format->setCurrentIndex(format);
        QCOMPARE(w.lbl_TIFF->isEnabled(), w.cmb_TIFF->isEnabled());
    }
    chooseLanguage("Russian");
    QCOMPARE(w.lbl_TIFF->text(), QString("С&жатие TIFF"));
}

NORVANE_QT_TEST(MainWindowKeyboardTest);
#include "main_window_keyboard_test.moc"
