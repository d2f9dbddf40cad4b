#pragma once

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <functional>

#include "client/app/language_dispatcher.h"
#include "client/app/status_panel.h"
#include "client/app/up_down.h"
#include "client/core/command_line.h"
#include "client/core/option_rules.h"
#include "client/session/found_servers.h"
#include "client/session/scan_session.h"
#include "client/session/server_list_store.h"
#include "client/session/settings_store.h"
#include "common/activity_log.h"

namespace norvane::client {

class AboutBox;
class AddServerDialog;
class DocumentView;
class ScannerSides;
class PagingDialog;
class HelpWindow;

// The caption of the main window and the title of the program's message boxes; not translated.
inline constexpr const char* kApplicationTitle = "Norvane Standard Client";

// A TIFF compression entry (its English text, which the scan job reads) as the interface
// language names it.
QString tiffCompressionName(const QString& entry);

// The main window: every setting of a scan job lives in its controls, which the scan job reads
// as they stand. The controls carry the object names the rest of the program and the tests use.
class ClientMainWindow : public QMainWindow {
    Q_OBJECT
  public:
    explicit ClientMainWindow(LanguageDispatcher& languages, QWidget* parent = nullptr);
    ~ClientMainWindow() override;

    // The status panel's text, red for failures and green otherwise, visible at once.
    void ShowStatus(const QString& text, bool isError);
    // The same for a text made in the interface language: made again when the language changes,
    // so the status never stays behind in the language it was shown in.
    void showStatusOf(std::function<QString()> text, bool isError);

    // The option rules, each reading its control as it stands. A change of the control runs its
    // rule by itself; these are for callers that set a control to the state it already had and
    // still want its rule to run.
    void cb_MultipleClick();
    void cb_AdfClick();
    void cb_UseTimerClick();
    void rb_MultiFileClick();
    void rb_OneFileClick();
    void cmb_ColorModeChange();
    void cmb_FormatChange();
    void FillFormatList();

    // Starts a scan as a press of "Scan" does and returns at once; the job runs off the interface
    // thread and ends with scanFinished.
    void btn_GoClick();
    // True while a scanner-list query or a scan job runs: only one network operation at a time.
    bool networkOperationRunning() const;
    // Calls the running network operation off (the Cancel button beside the transfer progress,
    // and Escape).
    void cancelNetworkOperation();
    // True while a scan job runs (not a list query or a preview).
    bool scanRunning() const { return operation_ == Operation::kScan; }

    // Fetches the selected scanner's preview through the command connection and shows it.
    void btn_PreviewClick();

    // What the window shows of a scan and a preview as they happen.
    // A file transfer: bytes received of the announced length, in the progress bar.
    void showTransferProgress(qint64 received, qint64 total);
    // The server's device scans (true) or has (false): a moving bar and the time so far, beside
    // Cancel, so that a long page is not taken for a hung program.
    void showScannerAwaited(bool awaiting);
    // Timed repetition between two scans: "2 of 3, next in 5 s".
    void showNextJobCountdown(int jobsDone, int jobsTotal, int secondsLeft);
    // The files a scan stored: the last named in the status with its open actions.
    void showStoredFiles(const QStringList& files);
    // A preview picture, scaled into the preview panel.
    void showPreview(const QImage& picture);

    // The page files the last scan stored, full paths in the order they arrived.
    const QStringList& storedFiles() const { return storedFiles_; }
    // Opens the last stored file, or the folder holding it, in the desktop's own programs.
    void openStoredFile();
    void openStoredFolder();
    // How a file or folder is opened in the desktop's programs; false when none opened it. By
    // default QDesktopServices::openUrl.
    using DesktopOpener = std::function<bool(const QUrl&)>;
    void setDesktopOpener(DesktopOpener opener) { opener_ = std::move(opener); }
    // How the window tells the desktop that a scan stored its files while the user looked
    // elsewhere (title, text); by default a desktop notification over D-Bus.
    using DesktopNotifier = std::function<void(const QString& title, const QString& text)>;
    void setDesktopNotifier(DesktopNotifier notifier) { notifier_ = std::move(notifier); }
    // The folder a first start offers: the desktop's pictures folder, else documents, else home.
    static QString defaultScanFolder();

    // The server and scanner lists.
    // Lists the servers `found` finds on the local network after the stored ones, marked as
    // found, for as long as they are announced; they are never stored. Without it the window
    // lists the stored servers only.
    void showFoundServers(FoundServers* found);
    // The selected server as a connection takes it: the text of a stored entry, the address and
    // port of a found server.
    QString selectedServerEntry() const;
    void LoadServerList();
    void spd_AddServerClick();
    void spd_DelServerClick();
    void cmb_ServerSelect(int index);
    void cmb_ScannerSelect(int index);

    // The stored settings, loaded at the first show and saved at close, and the command line read
    // at creation and applied once after the start-up lists; its values override the stored ones
    // for this run.
    void setCommandLineRequest(const CommandLineRequest& request) { commandLine_ = request; }
    void LoadSettings();
    void SaveSettings();
    void ApplyCommandLine();

    // An unattended run: no display shows the window (the program sets this under
    // QT_QPA_PLATFORM=offscreen or minimal). A scan the command line starts then ends the program
    // whatever "close" says, nothing waits for an answer from the user, and a scan that stores no
    // file is reported on standard error.
    void setUnattended(bool unattended) { unattended_ = unattended; }
    // The status the program ends with: non-zero when a command-line scan stored no file.
    int exitStatus() const { return exitStatus_; }

    void spd_SelectFolderClick();
    void Action_HelpContentsExecute();
    void Action_NorvaneOnLineExecute();
    // The maker's web site; the menu entry is hidden when there is none (the build sets it).
    void setWebSiteAddress(const QString& address);
    void Action_AboutExecute();
    void LanguageItemExecute(QAction* item);

    AddServerDialog* addServerDialog() const { return addServerDialog_; }
    AboutBox* aboutBox() const { return aboutBox_; }
    PagingDialog* pagingDialog() const { return pagingDialog_; }
    // The pages of the files the last scan stored, to turn, delete and move.
    DocumentView* documentView() const { return documentView_; }
    void editStoredPages();

    // Controls.
    QGroupBox* gb_ServerScanner;
    QComboBox* cmb_Server;
    QToolButton* spd_AddServer;
    QToolButton* spd_DelServer;
    QComboBox* cmb_Scanner;

    QGroupBox* gb_Documents;
    QCheckBox* cb_Multiple;
    QRadioButton* rb_MultiFile;
    QRadioButton* rb_OneFile;
    QCheckBox* cb_Adf;
    QCheckBox* cb_Duplex;
    QCheckBox* cb_SkipBlank;
    QLabel* lbl_OneSided;  // "Both sides" with a scanner that the server says scans one side

    QPushButton* btn_Go;
    QPushButton* btn_Preview;

    QGroupBox* gb_Preview;
    QLabel* lbl_Preview;  // the last preview, scaled to fit

    QGroupBox* gb_AutoScan;
    QCheckBox* cb_UseTimer;
    QLabel* lbl_Delay;
    QLineEdit* edt_Delay;
    UpDown* ud_Delay;
    QLabel* lbl_Quantity;
    QLineEdit* edt_Quantity;
    UpDown* ud_Quantity;

    QGroupBox* gb_Settings;
    QLabel* lbl_Resolution;
    QComboBox* cmb_Resolution;
    QLabel* lbl_ColorMode;
    QComboBox* cmb_ColorMode;

    QGroupBox* gb_FolderFormat;
    QLineEdit* edt_Folder;
    QToolButton* spd_SelectFolder;
    QComboBox* cmb_Format;
    QLabel* lbl_Compression;
    QLineEdit* edt_Compression;
    UpDown* ud_Compression;
    QLabel* lbl_TIFF;
    QComboBox* cmb_TIFF;

    QStatusBar* statusBarPanels;
    StatusPanel* statusPanel;
    QLabel* pagePanel;               // "Page # " and the page number during a scan
    QProgressBar* scanActivity;      // moves while the server's device scans
    QLabel* scanTime;                // how long the device has been scanning
    QProgressBar* transferProgress;  // bytes received of the announced length
    QPushButton* btn_Cancel;         // calls a running scan off
    QToolButton* btn_OpenFile;       // after a scan: opens the stored file
    QToolButton* btn_OpenFolder;     // after a scan: opens the folder it was stored in
    QToolButton* btn_EditPages;      // after a scan: the stored pages in the document view

    // Menu.
    QMenu* menuFile;
    QAction* scanAction;
    QAction* exitAction;
    QMenu* menuSettings;
    QMenu* languageMenu;           // holds the language entries
    QAction* sortableNamesAction;  // page files named to sort by date and page
    QMenu* menuHelp;
    QAction* Action_HelpContents;
    QAction* Action_NorvaneOnLine;
    QAction* Action_About;

  signals:
    // A scan started by btn_GoClick has ended, with every timed repetition. `fileStored`: it ended
    // without error and stored at least one page file; `failureText`: the status text shown for
    // the failure, empty on success.
    void scanFinished(bool fileStored, const QString& failureText);
    // A scanner-list query has ended, successfully or not.
    void scannerListLoaded();

  protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private slots:
    // Runs once, when the scanner-list query of the start-up has ended (or at once when no server
    // is stored). The place where the command line's request is applied.
    void startUpListsLoaded();

  private:
    enum class AfterListQuery { kSelectLastScanner, kSelectFirstScanner };
    enum class Operation { kNone, kList, kScan, kPreview };

    void createControls();
    void createMenu();
    void createStatusBar();
    void connectOptionRules();
    void retranslate();
    // The first show loads the settings and lists; later shows change nothing.
    void loadOnFirstShow();
    void BuildLanguageMenu();
    void QueryScannerList(AfterListQuery after);
    void SelectLastScanner();
    void connectSession();
    void scannerListEnded(const ScannerListOutcome& outcome);
    void scanEnded(const JobOutcome& outcome);
    void previewEnded(const PreviewOutcome& outcome);
    void showMessage(int messageId, bool isError);
    void showScanTime();
    void openInDesktop(const QString& path);
    // Says so beside "Both sides" when the selected scanner scans one side only.
    void showSidesNote();
    // Forgets the preview picture: it showed another server's or scanner's glass.
    void clearPreview();
    // The preview picture scaled to the room its panel has now.
    void scalePreview();
    // Asks before a close would discard a running scan; false keeps the window open.
    bool mayCloseDuringScan();
    void setNetworkOperationRunning(Operation operation);
    // "Scan" and "Preview" are usable while nothing runs and a scanner is listed.
    void updateScanEnabled();
    void showJobStatus(const StatusText& status);
    QString statusText(const StatusText& status) const;
    // The job's values from the controls; a number field that holds no whole number gives the
    // message to report instead.
    std::optional<ScanJobSettings> scanSettings(QString& failure) const;
    // The paging dialog's buttons.
    void pagingNext();
    void pagingCancel();
    // Shows the option state in the controls, without running any rule again.
    void showOptions();
    void selectResolutionValue(int resolution);
    void selectFormatFor(const std::string& ext);
    void runCommandLineScan();
    void commandLineScanFinished(bool fileStored, const QString& failureText);
    void reportCommandLineFailure(const QString& failureText);
    void endUnattendedRun(const QString& failureText);
    // The found servers in cmb_Server, after the stored entries.
    void addFoundServer(const FoundServer& server);
    void removeFoundServer(const QString& key);
    void appendFoundServerItem(const FoundServer& server);
    void showFoundServerItem(int index, const FoundServer& server);
    void retranslateFoundServers();
    bool foundServerSelected() const;

    LanguageDispatcher& languages_;
    ServerListStore servers_;
    QList<FoundServer> foundServers_;  // in the order they were found
    ClientActivityLog log_;
    ScanSession* session_;
    AfterListQuery afterListQuery_ = AfterListQuery::kSelectLastScanner;
    bool startUpListPending_ = true;
    bool awaitingPageAnswer_ = false;
    Operation operation_ = Operation::kNone;
    std::function<QString()> statusSource_;
    bool statusIsError_ = false;
    QStringList storedFiles_;
    bool sortableNames_ = false;
    QElapsedTimer scanClock_;
    QTimer scanTicker_;
    QPixmap preview_;
    DesktopNotifier notifier_;
    DesktopOpener opener_ = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    HelpWindow* helpWindow_ = nullptr;
    ScanOptionState options_;
    CommandLineRequest commandLine_;
    LoadedSettings loadedSettings_;
    bool unattended_ = false;
    int exitStatus_ = 0;
    bool shown_ = false;
    QActionGroup* languageActions_;
    QString webSiteAddress_;
    AddServerDialog* addServerDialog_;
    AboutBox* aboutBox_;
    PagingDialog* pagingDialog_;
    DocumentView* documentView_;
    ScannerSides* scannerSides_ = nullptr;
};

}  // namespace norvane::client
