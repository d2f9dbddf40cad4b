// The main window's controls, menu and status bar, and their texts in the active language.
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QStyle>
#include <QVBoxLayout>

#include "client/app/default_button.h"
#include "client/app/main_window.h"
#include "client/app/named_control.h"

namespace norvane::client {

namespace {

// Builds the main window's widgets, menu bar and status bar, and gives them their visible texts in
// a separate step. createControls(), createMenu() and createStatusBar() make the objects, store
// them in members and leave most texts empty. retranslate() then fills those members without
// checking them, so all three must have run before it; it can run again after each change of
// language. The settings chosen in the controls are read by scanSettings(), and the session's
// handlers show, hide and fill the status bar's widgets while a job runs.
const QStringList kResolutions{"75",  "100",  "150",  "200",  "300",  "400", "600",
                               "800", "1000", "1200", "1600", "2400", "4800"};
// An index into kResolutions, counted from 0: "75" is 0, "100" is 1, "150" is 2. An entry inserted
// before "150" shifts it, and this number must move with it.
constexpr int kDefaultResolution = 2;  // "150"

// Without an icon of the desktop's theme, `fallbackText` is shown rather than a picture that
// would mean something else.
QToolButton* imageButton(const char* name, const QString& themeIcon, const QString& fallbackText,
                         QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    // The theme is asked once, when the button is made. A button that got its text keeps it until
    // it is created anew.
    if (QIcon::hasThemeIcon(themeIcon)) {
        button->setIcon(QIcon::fromTheme(themeIcon));
    } else {
        button->setText(fallbackText);
        // The font is changed on a copy and set again; only the weight differs, so family and size
        // stay those of the style.
        QFont bold = button->font();
        bold.setBold(true);
        button->setFont(bold);
    }
    return button;
}

QLineEdit* numberEdit(const char* name, const QString& text, QWidget* parent) {
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(name);
    // Room for five digits in the edit's own font, plus 16 pixels for frame and margins. This
    // limits the width, not the input: scanSettings() converts the text later and reports one that
    // is not a whole number.
    edit->setMaximumWidth(edit->fontMetrics().horizontalAdvance("00000") + 16);
    return edit;
}

// An edit with its arrow buttons beside it, as one cell of a layout.
QHBoxLayout* withArrows(QLineEdit* edit, UpDown* arrows) {
    // The row has no parent yet. The addLayout() call that receives it takes ownership, while the
    // two widgets stay children of their group box.
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    row->addWidget(edit);
    row->addWidget(arrows);
    // Takes up the rest of the cell, so that the arrows stay against the edit when the column
    // grows.
    row->addStretch();
    return row;
}

}  // namespace

// Turns the untranslated name of a compression into its text in the active language. The argument
// must be the English source text, as cmb_TIFF keeps it in its item data; a text that is already
// translated would match nothing and come back as it is.
QString tiffCompressionName(const QString& entry) {
    // The macro only marks the strings for extraction and leaves them in English, which is what
    // makes the comparison below possible. Its context must stay the same as in the translate()
    // call, or the lookup finds no translation and the English text is shown.
    static const char* const kNames[] = {
        QT_TRANSLATE_NOOP("norvane::client::ClientMainWindow", "No compression"),
        QT_TRANSLATE_NOOP("norvane::client::ClientMainWindow", "CCITT Huffman RLE"),
        QT_TRANSLATE_NOOP("norvane::client::ClientMainWindow", "CCITT Group 3 fax"),
        QT_TRANSLATE_NOOP("norvane::client::ClientMainWindow", "CCITT Group 4 fax"),
        QT_TRANSLATE_NOOP("norvane::client::ClientMainWindow", "LZW compression"),
        QT_TRANSLATE_NOOP("norvane::client::ClientMainWindow", "JPEG DCT"),
        QT_TRANSLATE_NOOP("norvane::client::ClientMainWindow", "Generic RLE"),
    };
    for (const char* name : kNames) {
        if (entry == QLatin1String(name)) {
            return QCoreApplication::translate("norvane::client::ClientMainWindow", name);
        }
    }
    // An unknown or empty entry is shown unchanged rather than lost.
    return entry;
}

// Every control is made as a child of its group box or of the central widget, so Qt deletes them
// along with the window. Buddies and tab order come last because they need both of their widgets
// to exist.
void ClientMainWindow::createControls() {
    auto* central = new QWidget(this);
    setCentralWidget(central);

    gb_ServerScanner = namedControl<QGroupBox>("gb_ServerScanner", central);
    cmb_Server = namedControl<QComboBox>("cmb_Server", gb_ServerScanner);
    spd_AddServer = imageButton("spd_AddServer", "list-add", "+", gb_ServerScanner);
    spd_DelServer = imageButton("spd_DelServer", "list-remove", "\u2212", gb_ServerScanner);
    cmb_Scanner = namedControl<QComboBox>("cmb_Scanner", gb_ServerScanner);
    auto* serverLayout = new QGridLayout(gb_ServerScanner);
    serverLayout->addWidget(cmb_Server, 0, 0);
    serverLayout->addWidget(spd_AddServer, 0, 1);
    serverLayout->addWidget(spd_DelServer, 0, 2);
    serverLayout->addWidget(cmb_Scanner, 1, 0, 1, 3);
    serverLayout->setColumnStretch(0, 1);

    gb_Documents = namedControl<QGroupBox>("gb_Documents", central);
    cb_Multiple = namedControl<QCheckBox>("cb_Multiple", gb_Documents);
    // Radio buttons with the same parent exclude each other, so these two need no button group.
    // Another radio button placed directly in gb_Documents would join them.
    rb_MultiFile = namedControl<QRadioButton>("rb_MultiFile", gb_Documents);
    rb_OneFile = namedControl<QRadioButton>("rb_OneFile", gb_Documents);
    cb_Adf = namedControl<QCheckBox>("cb_Adf", gb_Documents);
    cb_Duplex = namedControl<QCheckBox>("cb_Duplex", gb_Documents);
    cb_SkipBlank = namedControl<QCheckBox>("cb_SkipBlank", gb_Documents);
    lbl_OneSided = namedControl<QLabel>("lbl_OneSided", gb_Documents);
    lbl_OneSided->setWordWrap(true);
    QPalette warning = lbl_OneSided->palette();
    warning.setColor(QPalette::WindowText, QColor(192, 0, 0));
    lbl_OneSided->setPalette(warning);
    // A hidden widget takes no room in the grid, so cb_SkipBlank follows cb_Duplex directly until
    // the warning is shown.
    lbl_OneSided->hide();
    // The dependent options are indented under the option they depend on.
    const int indent = style()->pixelMetric(QStyle::PM_IndicatorWidth) + 6;
    // Columns 0 and 1 serve as indents and column 2 takes the remaining width. An option's first
    // column gives its depth: cb_Multiple starts at 0, the options under it at 1, those under
    // cb_Adf at 2. With an indicator 13 pixels wide each step is at least 19 pixels.
    auto* documentsLayout = new QGridLayout(gb_Documents);
    documentsLayout->setColumnMinimumWidth(0, indent);
    documentsLayout->addWidget(cb_Multiple, 0, 0, 1, 3);
    documentsLayout->addWidget(rb_MultiFile, 1, 1, 1, 2);
    documentsLayout->addWidget(rb_OneFile, 2, 1, 1, 2);
    documentsLayout->addWidget(cb_Adf, 3, 1, 1, 2);
    documentsLayout->setColumnMinimumWidth(1, indent);
    documentsLayout->addWidget(cb_Duplex, 4, 2);
    documentsLayout->addWidget(lbl_OneSided, 5, 2);
    documentsLayout->addWidget(cb_SkipBlank, 6, 2);
    documentsLayout->setColumnStretch(2, 1);

    btn_Go = namedControl<QPushButton>("btn_Go", central);
    QFont bold = btn_Go->font();
    bold.setBold(true);
    btn_Go->setFont(bold);
    new DefaultButton(btn_Go, this);
    // Measured after the bold font is set, since bold letters are wider. The button has no text
    // yet, so the width is a fixed 24 letters "x", whatever the language, and only the height
    // comes from the size hint.
    btn_Go->setMinimumSize(btn_Go->fontMetrics().horizontalAdvance(QString(24, 'x')),
                           btn_Go->sizeHint().height() + 8);
    btn_Preview = namedControl<QPushButton>("btn_Preview", central);

    // The preview has the proportions of a letter or A4 page, sized by the font so that it grows
    // with the screen's scale.
    gb_Preview = namedControl<QGroupBox>("gb_Preview", central);
    lbl_Preview = namedControl<QLabel>("lbl_Preview", gb_Preview);
    lbl_Preview->setAlignment(Qt::AlignCenter);
    lbl_Preview->setWordWrap(true);
    lbl_Preview->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    const int line = lbl_Preview->fontMetrics().height();
    // At least a page's proportions at the window's first size; a larger window gives the
    // preview the room it has, and the picture is scaled to it again (resizeEvent).
    lbl_Preview->setMinimumSize(12 * line, 16 * line);
    // The label's size hint follows the picture it shows. Ignoring it keeps a scaled picture from
    // pushing the layout wider, which would lead to a larger picture again; the minimum size above
    // still holds.
    lbl_Preview->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    auto* previewLayout = new QVBoxLayout(gb_Preview);
    previewLayout->addWidget(lbl_Preview);

    gb_AutoScan = namedControl<QGroupBox>("gb_AutoScan", central);
    cb_UseTimer = namedControl<QCheckBox>("cb_UseTimer", gb_AutoScan);
    lbl_Delay = namedControl<QLabel>("lbl_Delay", gb_AutoScan);
    // This text and that of edt_Quantity enter a job only when cb_UseTimer and cb_Multiple are
    // both checked. Otherwise scanSettings() does not read them, and even a text that is no number
    // does not stop the scan.
    edt_Delay = numberEdit("edt_Delay", "0", gb_AutoScan);
    ud_Delay = new UpDown(edt_Delay, 0, 100, 1, gb_AutoScan);
    ud_Delay->setObjectName("ud_Delay");
    lbl_Quantity = namedControl<QLabel>("lbl_Quantity", gb_AutoScan);
    edt_Quantity = numberEdit("edt_Quantity", "0", gb_AutoScan);
    ud_Quantity = new UpDown(edt_Quantity, 0, 100, 1, gb_AutoScan);
    ud_Quantity->setObjectName("ud_Quantity");
    auto* autoScanLayout = new QGridLayout(gb_AutoScan);
    autoScanLayout->addWidget(cb_UseTimer, 0, 0, 1, 2);
    autoScanLayout->addWidget(lbl_Delay, 1, 0);
    autoScanLayout->addLayout(withArrows(edt_Delay, ud_Delay), 1, 1);
    autoScanLayout->addWidget(lbl_Quantity, 2, 0);
    autoScanLayout->addLayout(withArrows(edt_Quantity, ud_Quantity), 2, 1);
    autoScanLayout->setColumnStretch(1, 1);

    gb_Settings = namedControl<QGroupBox>("gb_Settings", central);
    lbl_Resolution = namedControl<QLabel>("lbl_Resolution", gb_Settings);
    cmb_Resolution = namedControl<QComboBox>("cmb_Resolution", gb_Settings);
    // A resolution missing from the list can be typed, such as 250: scanSettings() converts the
    // current text and not the index. NoInsert keeps typed values from becoming entries, so the
    // list and its default index stay as they are.
    cmb_Resolution->setEditable(true);
    cmb_Resolution->setInsertPolicy(QComboBox::NoInsert);
    cmb_Resolution->addItems(kResolutions);
    // Must follow addItems(), because the index refers to an entry that has to exist.
    cmb_Resolution->setCurrentIndex(kDefaultResolution);
    lbl_ColorMode = namedControl<QLabel>("lbl_ColorMode", gb_Settings);
    cmb_ColorMode = namedControl<QComboBox>("cmb_ColorMode", gb_Settings);
    // The three empty entries must exist first, because setItemText() does nothing for an index
    // without an entry. The selected index itself goes into the job as its pixel type, so the
    // order of the entries carries meaning and must not be changed for looks.
    cmb_ColorMode->addItems({QString(), QString(), QString()});  // texts set by retranslate()
    auto* settingsLayout = new QGridLayout(gb_Settings);
    settingsLayout->addWidget(lbl_Resolution, 0, 0);
    settingsLayout->addWidget(cmb_Resolution, 0, 1);
    settingsLayout->addWidget(lbl_ColorMode, 1, 0);
    settingsLayout->addWidget(cmb_ColorMode, 1, 1);
    settingsLayout->setColumnStretch(1, 1);

    gb_FolderFormat = namedControl<QGroupBox>("gb_FolderFormat", central);
    edt_Folder = namedControl<QLineEdit>("edt_Folder", gb_FolderFormat);
    spd_SelectFolder = namedControl<QToolButton>("spd_SelectFolder", gb_FolderFormat);
    spd_SelectFolder->setAutoRaise(true);
    // Here the style's own open-folder picture stands in when the theme has none; it means the
    // same, so no text is needed.
    spd_SelectFolder->setIcon(
        QIcon::fromTheme("folder-open", style()->standardIcon(QStyle::SP_DirOpenIcon)));
    // Gets no entries here. scanSettings() takes the first three characters of the selected text
    // as the file type, so each entry has to begin with them.
    cmb_Format = namedControl<QComboBox>("cmb_Format", gb_FolderFormat);
    lbl_Compression = namedControl<QLabel>("lbl_Compression", gb_FolderFormat);
    // The start value has to be a whole number: scanSettings() converts this field for every job,
    // whichever format is selected, and a failed conversion stops the scan.
    edt_Compression = numberEdit("edt_Compression", "75", gb_FolderFormat);
    ud_Compression = new UpDown(edt_Compression, 0, 100, 5, gb_FolderFormat);
    ud_Compression->setObjectName("ud_Compression");
    lbl_TIFF = namedControl<QLabel>("lbl_TIFF", gb_FolderFormat);
    // The data of each entry holds the English name of the compression. retranslate() makes the
    // visible text from it and scanSettings() the compression code, so changing the language does
    // not change the job.
    cmb_TIFF = namedControl<QComboBox>("cmb_TIFF", gb_FolderFormat);
    auto* folderLayout = new QGridLayout(gb_FolderFormat);
    folderLayout->addWidget(edt_Folder, 0, 0, 1, 3);
    folderLayout->addWidget(spd_SelectFolder, 0, 3);
    folderLayout->addWidget(cmb_Format, 1, 0, 1, 4);
    folderLayout->addWidget(lbl_Compression, 2, 0);
    folderLayout->addLayout(withArrows(edt_Compression, ud_Compression), 2, 1);
    folderLayout->addWidget(lbl_TIFF, 3, 0);
    folderLayout->addWidget(cmb_TIFF, 3, 1, 1, 3);
    folderLayout->setColumnStretch(2, 1);

    // Screen readers name each field after its label.
    lbl_Delay->setBuddy(edt_Delay);
    // The buddy also makes the access key in the label's text work: Alt+Q for "&Quantity" moves
    // the focus to this edit. A label without a buddy would show the ampersand as a plain
    // character.
    lbl_Quantity->setBuddy(edt_Quantity);
    lbl_Resolution->setBuddy(cmb_Resolution);
    lbl_ColorMode->setBuddy(cmb_ColorMode);
    lbl_Compression->setBuddy(edt_Compression);
    lbl_TIFF->setBuddy(cmb_TIFF);

    auto* left = new QVBoxLayout;
    left->addWidget(gb_ServerScanner);
    left->addWidget(gb_Documents);
    // This stretch and the one after the row share the free height, which keeps the buttons midway
    // between the group boxes and the bottom edge.
    left->addStretch();
    auto* goRow = new QHBoxLayout;
    goRow->addStretch();
    goRow->addWidget(btn_Preview);
    goRow->addWidget(btn_Go);
    goRow->addStretch();
    left->addLayout(goRow);
    left->addStretch();

    auto* right = new QVBoxLayout;
    right->addWidget(gb_AutoScan);
    right->addWidget(gb_Settings);
    right->addWidget(gb_FolderFormat);
    right->addStretch();

    auto* columns = new QHBoxLayout(central);
    // The three columns have the same stretch factor and so share the width equally, as far as
    // their minimum widths allow. The two inner layouts get their owner here.
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);
    columns->addWidget(gb_Preview, 1);

    // Tab goes down the left column, then down the right one, and ends on "Scan".
    const QList<QWidget*> tabOrder{cmb_Server,       spd_AddServer,  spd_DelServer,   cmb_Scanner,
                                   cb_Multiple,      rb_MultiFile,   rb_OneFile,      cb_Adf,
                                   cb_Duplex,        cb_SkipBlank,   cb_UseTimer,     edt_Delay,
                                   edt_Quantity,     cmb_Resolution, cmb_ColorMode,   edt_Folder,
                                   spd_SelectFolder, cmb_Format,     edt_Compression, cmb_TIFF,
                                   btn_Preview,      btn_Go};
    // Starts at 1 so that each step links an entry to the one before it: 22 widgets make 21 links,
    // the first from cmb_Server to spd_AddServer. A new control needs a place in the list, or Tab
    // reaches it at a point set by the order of creation.
    for (qsizetype i = 1; i < tabOrder.size(); ++i) {
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    }
}

void ClientMainWindow::createMenu() {
    auto* bar = menuBar();
    bar->setObjectName("MainMenuBar");

    // Menus and actions start without text and get it from retranslate(). The object names do not
    // depend on the language, so code can find an item by them.
    menuFile = bar->addMenu(QString());
    menuFile->setObjectName("menuFile");
    scanAction = menuFile->addAction(QString());
    scanAction->setObjectName("Action1");
    // Return on the main keyboard and Enter on the keypad are different keys to Qt, so both are
    // listed. updateScanEnabled() disables the action, and its shortcuts with it, while an
    // operation runs or no scanner is listed.
    scanAction->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    menuFile->addSeparator();
    exitAction = menuFile->addAction(QIcon::fromTheme("application-exit"), QString());
    exitAction->setObjectName("FileExit1");
    // Set explicitly because Qt otherwise guesses the role from the action's text, which changes
    // with the language. The role decides where macOS places the item.
    exitAction->setMenuRole(QAction::QuitRole);
    exitAction->setShortcut(QKeySequence::Quit);

    menuSettings = bar->addMenu(QString());
    menuSettings->setObjectName("menuSettings");
    languageMenu = menuSettings->addMenu(QString());
    languageMenu->setObjectName("Action3");
    sortableNamesAction = menuSettings->addAction(QString());
    sortableNamesAction->setObjectName("Action_SortableNames");
    sortableNamesAction->setCheckable(true);
    // Unlike triggered(), toggled() is also sent when code changes the check mark, so the member
    // follows in both cases. It is sent only on a change: the member's first value has to agree
    // with the unchecked action. scanSettings() copies the member into each job.
    connect(sortableNamesAction, &QAction::toggled, this,
            [this](bool sortable) { sortableNames_ = sortable; });
    languageActions_ = new QActionGroup(this);
    languageActions_->setExclusive(true);
    // triggered() is sent when the user picks an item, not when setChecked() is called. So the
    // check marks that retranslate() sets do not start another change of language.
    connect(languageActions_, &QActionGroup::triggered, this,
            &ClientMainWindow::LanguageItemExecute);

    menuHelp = bar->addMenu(QString());
    menuHelp->setObjectName("menuHelp");
    Action_HelpContents = menuHelp->addAction(QIcon::fromTheme("help-contents"), QString());
    Action_HelpContents->setObjectName("Action_HelpContents");
    Action_HelpContents->setShortcut(QKeySequence::HelpContents);
    Action_NorvaneOnLine = menuHelp->addAction(QString());
    Action_NorvaneOnLine->setObjectName("Action_NorvaneOnLine");
    menuHelp->addSeparator();
    Action_About = menuHelp->addAction(QIcon::fromTheme("help-about"), QString());
    Action_About->setObjectName("Action_About");
}

void ClientMainWindow::createStatusBar() {
    statusBarPanels = statusBar();
    statusBarPanels->setObjectName("StatusBar");
    statusPanel = new StatusPanel(statusBarPanels);
    pagePanel = namedControl<QLabel>("PagePanel", statusBarPanels);
    // Shown only while it has a page number, so that it takes no room from the status text
    // otherwise.
    pagePanel->hide();
    scanActivity = namedControl<QProgressBar>("ScanActivity", statusBarPanels);
    // An empty range makes the bar a busy indicator that shows movement without a value.
    // showScannerAwaited() shows it together with scanTime while the scanner is awaited.
    scanActivity->setRange(0, 0);
    scanActivity->setTextVisible(false);
    scanActivity->setMaximumWidth(scanActivity->fontMetrics().horizontalAdvance(QString(12, 'x')));
    scanActivity->hide();
    scanTime = namedControl<QLabel>("ScanTime", statusBarPanels);
    scanTime->hide();
    transferProgress = namedControl<QProgressBar>("TransferProgress", statusBarPanels);
    // Progress is counted in thousandths, since byte counts of 64 bits need not fit the bar's int.
    // showTransferProgress() turns 512 of 2048 KB into 250, and a total of zero into the full
    // 1000.
    transferProgress->setRange(0, 1000);
    transferProgress->hide();
    btn_Cancel = namedControl<QPushButton>("btn_Cancel", statusBarPanels);
    // btn_GoClick() shows the button once a scan has started and scanEnded() hides it again;
    // fetching the scanner list does not show it.
    btn_Cancel->hide();
    btn_OpenFile = namedControl<QToolButton>("btn_OpenFile", statusBarPanels);
    btn_OpenFile->setIcon(QIcon::fromTheme("document-open"));
    // A tool button shows only its icon by default; this style adds the text set by retranslate().
    btn_OpenFile->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    btn_OpenFile->hide();
    btn_OpenFolder = namedControl<QToolButton>("btn_OpenFolder", statusBarPanels);
    btn_OpenFolder->setIcon(
        QIcon::fromTheme("folder-open", style()->standardIcon(QStyle::SP_DirOpenIcon)));
    btn_OpenFolder->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    btn_OpenFolder->hide();
    btn_EditPages = namedControl<QToolButton>("btn_EditPages", statusBarPanels);
    btn_EditPages->setIcon(QIcon::fromTheme("view-preview"));
    btn_EditPages->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    btn_EditPages->hide();
    // The stretch gives the status text all the width that the other widgets leave. Temporary
    // messages, such as the status tip of the exit action, cover this panel but not the permanent
    // widgets.
    statusBarPanels->addWidget(statusPanel, 1);
    // The permanent widgets stand at the right in the order of these calls. Each was hidden
    // beforehand and stays so until its handler shows it, so an idle bar leaves the room to the
    // status text.
    statusBarPanels->addPermanentWidget(pagePanel);
    statusBarPanels->addPermanentWidget(btn_OpenFile);
    statusBarPanels->addPermanentWidget(btn_OpenFolder);
    statusBarPanels->addPermanentWidget(btn_EditPages);
    statusBarPanels->addPermanentWidget(scanActivity);
    statusBarPanels->addPermanentWidget(scanTime);
    statusBarPanels->addPermanentWidget(transferProgress);
    statusBarPanels->addPermanentWidget(btn_Cancel);
}

// Writes texts, names and check marks only, leaving selections and typed values alone, so it can
// be repeated at any time. tr() uses the translation in force at the moment of the call: the
// language has to be switched first.
void ClientMainWindow::retranslate() {
    // A doubled ampersand is shown as a single one; a single one would mark the next letter as an
    // access key.
    gb_ServerScanner->setTitle(tr("Servers && scanners"));
    cmb_Server->setToolTip(tr("Available servers"));
    // This box has no label that could be its buddy, so a screen reader needs the name given here.
    cmb_Server->setAccessibleName(tr("Server"));
    spd_AddServer->setToolTip(tr("Add new server"));
    spd_DelServer->setToolTip(tr("Delete selected server"));
    cmb_Scanner->setToolTip(tr("Scanners installed on current server"));
    cmb_Scanner->setAccessibleName(tr("Scanner"));

    gb_Documents->setTitle(tr("Documents"));
    // Every option has an access key (Alt + the underlined letter), none used twice in a
    // language; File, Settings and Help of the menu bar keep theirs.
    cb_Multiple->setText(tr("Scan &multiple documents"));
    rb_MultiFile->setText(tr("Create one file for &each image"));
    rb_OneFile->setText(tr("Create a single multi&page file"));
    cb_Adf->setText(tr("&Auto feeder"));
    cb_Duplex->setText(tr("&Both sides"));
    cb_SkipBlank->setText(tr("Skip b&lank pages"));
    lbl_OneSided->setText(tr("This scanner scans one side only: the backs are not scanned"));

    // The key is C because S opens the Settings menu; likewise "Pre&view" uses V because P belongs
    // to the multipage option. English also takes M, E, A, B, L, T, D, Q, R, O, Y and N, so a new
    // option has to find a letter outside these and F and H.
    btn_Go->setText(tr("S&can"));
    btn_Go->setToolTip(tr("Launch scanning process"));
    btn_Preview->setText(tr("Pre&view"));
    btn_Preview->setToolTip(tr("Show a quick low-resolution scan of the whole glass"));
    gb_Preview->setTitle(tr("Preview"));
    // Setting a text removes the label's picture. The hint is therefore renewed only while there
    // is no preview to lose.
    if (preview_.isNull()) {
        lbl_Preview->setText(tr("Press Preview to see how the page lies on the glass."));
    }
    btn_Cancel->setText(tr("Cancel"));
    btn_Cancel->setToolTip(tr("Stop the running scan and discard what it received (Esc)"));
    btn_OpenFile->setText(tr("Open file"));
    btn_OpenFolder->setText(tr("Open folder"));
    btn_EditPages->setText(tr("Pages"));
    btn_EditPages->setToolTip(tr("Turn, delete and move the stored pages"));

    gb_AutoScan->setTitle(tr("Autoscan with delay"));
    cb_UseTimer->setText(tr("Use &timer"));
    cb_UseTimer->setToolTip(tr("Check for set up timer"));
    lbl_Delay->setText(tr("&Delay"));
    edt_Delay->setToolTip(tr("Delay for source changing, seconds"));
    lbl_Quantity->setText(tr("&Quantity"));
    edt_Quantity->setToolTip(tr("Quantity of pages"));

    gb_Settings->setTitle(tr("Settings"));
    lbl_Resolution->setText(tr("&Resolution"));
    lbl_ColorMode->setText(tr("C&olor mode"));
    // Changing an entry's text keeps the selected entry.
    cmb_ColorMode->setItemText(kBlackWhite, tr("Black/white"));
    cmb_ColorMode->setItemText(kGray, tr("Gray"));
    cmb_ColorMode->setItemText(kColor, tr("Color"));

    gb_FolderFormat->setTitle(tr("Destination folder && format"));
    spd_SelectFolder->setToolTip(tr("Destination folder"));
    edt_Folder->setAccessibleName(tr("Destination folder"));
    cmb_Format->setAccessibleName(tr("File format"));
    lbl_Compression->setText(tr("Qualit&y"));
    cmb_TIFF->setToolTip(tr("TIFF compression"));
    lbl_TIFF->setText(tr("TIFF compressio&n"));

    menuFile->setTitle(tr("&File"));
    // Letters within a menu count only while that menu is open, so S may appear here although the
    // menu bar uses it too.
    scanAction->setText(tr("&Scan"));
    exitAction->setText(tr("E&xit"));
    exitAction->setToolTip(tr("Exit"));
    exitAction->setStatusTip(tr("Quits the application"));
    menuSettings->setTitle(tr("&Settings"));
    languageMenu->setTitle(tr("&Language"));
    sortableNamesAction->setText(tr("Sorta&ble file names"));
    sortableNamesAction->setToolTip(
        tr("Name page files by year, month, day and time, and feeder pages by a padded number, "
           "so that they sort in order: img_2027-01-04_18-26-44.jpg"));
    menuHelp->setTitle(tr("&Help"));
    Action_HelpContents->setText(tr("&Contents"));
    Action_NorvaneOnLine->setText(tr("&Norvane on-line"));
    Action_About->setText(tr("&About..."));
    // The text is made from the item data each time, never from the text shown: after one change
    // of language that would no longer match an English name. A list without entries is simply
    // passed over.
    for (int i = 0; i < cmb_TIFF->count(); ++i) {
        cmb_TIFF->setItemText(i, tiffCompressionName(cmb_TIFF->itemData(i).toString()));
    }
    for (QAction* item : languageActions_->actions()) {
        // The number of a language is part of its item's object name: with language 2 active, the
        // item named "Language2" is checked and the others are not.
        item->setChecked(item->objectName() ==
                         "Language" + QString::number(languages_.activeLanguage()));
    }
    retranslateFoundServers();
    // The status is kept as a function that builds its text, so calling it again gives the same
    // message, with the same figures, in the new language. The error flag is passed on unchanged,
    // and with no function set the panel is left alone.
    if (statusSource_) {
        statusPanel->setStatus(statusSource_(), statusIsError_);
    }
}

}  // namespace norvane::client
