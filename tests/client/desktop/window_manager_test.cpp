// The client's windows under a real window manager (run by scripts/with-window-manager.sh):
// where their frames land and which border functions the window manager offers for them.
#include <QEvent>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <memory>

#include "client/app/about_box.h"
#include "client/app/add_server_dialog.h"
#include "client/app/language_dispatcher.h"
#include "client/app/main_window.h"
#include "client/app/paging_dialog.h"
#include "client/app/window_placement.h"
#include "tests/qttest/registered_test.h"

using namespace norvane::client;

namespace {

// What the window manager does comes when it is scheduled: on a loaded machine that can be seconds.
constexpr int kTimeout = 20000;

// The actions the window manager allows on a window, as it announces them to pagers and task
// bars; its border icons follow the same rules.
QStringList allowedActions(QWidget& window) {
    QProcess xprop;
    xprop.start("xprop", {"-id", QString::number(window.winId()), "_NET_WM_ALLOWED_ACTIONS"});
    if (!xprop.waitForFinished(kTimeout)) {
        return {"xprop failed"};
    }
    const QString output = QString::fromLatin1(xprop.readAllStandardOutput());
    const qsizetype equals = output.indexOf('=');
    QStringList actions;
    for (const QString& action : output.mid(equals + 1).split(',', Qt::SkipEmptyParts)) {
        actions << action.trimmed().remove("_NET_WM_ACTION_");
    }
    return actions;
}

bool frameIsKnown(QWidget& window) {
    return window.windowHandle() != nullptr && window.windowHandle()->frameMargins().top() > 0;
}

QRect frameOf(QWidget& window) {
    return window.windowHandle()->frameGeometry();
}

// Counts the state changes that left the watched widget minimised, as the widget is told of them.
class MinimiseCounter : public QObject {
  public:
    int count = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::WindowStateChange &&
            static_cast<QWidget*>(watched)->isMinimized()) {
            ++count;
        }
        return false;
    }
};

}  // namespace

class WindowManagerTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void mainWindowFrameAtTopLeftOfScreen();
    void dialogsOfferNoResizing_data();
    void dialogsOfferNoResizing();
    void pagingDialogDoesNotStayMinimised();
    void aboutBoxCentredOnScreen();

  private:
    QTemporaryDir settings_;
    std::unique_ptr<LanguageDispatcher> languages_;
    std::unique_ptr<ClientMainWindow> window_;
};

void WindowManagerTest::initTestCase() {
    if (QGuiApplication::platformName() != "xcb") {
        QSKIP(
            "needs an X display with a window manager: run through scripts/with-window-manager.sh");
    }
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(settings_.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_.path());
}

void WindowManagerTest::init() {
    languages_ = std::make_unique<LanguageDispatcher>();
    window_ = std::make_unique<ClientMainWindow>(*languages_);
    placeAtScreenTopLeft(*window_);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    QTRY_VERIFY_WITH_TIMEOUT(frameIsKnown(*window_), kTimeout);
}

void WindowManagerTest::cleanup() {
    window_.reset();
    languages_.reset();
}

void WindowManagerTest::mainWindowFrameAtTopLeftOfScreen() {
    const QPoint corner = window_->screen()->availableGeometry().topLeft();
    QTRY_COMPARE_WITH_TIMEOUT(frameOf(*window_).topLeft(), corner, kTimeout);
    // The title bar is on the screen, above the client area.
    const QMargins frame = window_->windowHandle()->frameMargins();
    QCOMPARE(window_->windowHandle()->geometry().topLeft(),
             corner + QPoint(frame.left(), frame.top()));
}

void WindowManagerTest::dialogsOfferNoResizing_data() {
    QTest::addColumn<QString>("dialog");
    QTest::newRow("paging dialog") << "frm_Process";
    QTest::newRow("about box") << "frm_About";
    QTest::newRow("add-server dialog") << "frm_AddServer";
}

// Some window managers (openbox among them) offer minimising and closing on every window with a
// title bar, whatever the window asks for; resizing and maximising they do leave out for a window
// of fixed size.
void WindowManagerTest::dialogsOfferNoResizing() {
    QFETCH(QString, dialog);

    auto* shown = window_->findChild<QDialog*>(dialog);
    QVERIFY(shown != nullptr);
    shown->show();
    QVERIFY(QTest::qWaitForWindowExposed(shown));
    QTRY_VERIFY_WITH_TIMEOUT(allowedActions(*shown).contains("MOVE"), kTimeout);
    const QStringList allowed = allowedActions(*shown);
    for (const QString action : {"RESIZE", "MAXIMIZE_HORZ", "MAXIMIZE_VERT"}) {
        QVERIFY2(!allowed.contains(action), qPrintable(action + " in " + allowed.join(' ')));
    }
    shown->hide();
}

void WindowManagerTest::pagingDialogDoesNotStayMinimised() {
    PagingDialog* paging = window_->pagingDialog();
    paging->show();
    QVERIFY(QTest::qWaitForWindowExposed(paging));
    MinimiseCounter minimised;
    paging->installEventFilter(&minimised);
    paging->windowHandle()->showMinimized();
    // The window manager's minimise reaches the dialog first; before it, the dialog is still
    // shown only because nothing has happened yet. A window manager busy settling the new window
    // may drop the request: then there is nothing to come back from.
    const bool reached = QTest::qWaitFor([&minimised] { return minimised.count > 0; }, kTimeout);
    if (reached) {
        QTRY_VERIFY_WITH_TIMEOUT(paging->windowHandle()->isExposed() && !paging->isMinimized(),
                                 kTimeout);
    }
    paging->removeEventFilter(&minimised);
    paging->hide();
    if (!reached) {
        QSKIP("the window manager did not minimise the dialog");
    }
}

void WindowManagerTest::aboutBoxCentredOnScreen() {
    AboutBox* about = window_->aboutBox();
    const QPoint screenCentre = window_->screen()->availableGeometry().center();
    // The second opening too: the box is centred again, wherever it was left.
    for (int opening = 0; opening < 2; ++opening) {
        about->show();
        QVERIFY(QTest::qWaitForWindowExposed(about));
        QTRY_VERIFY_WITH_TIMEOUT(frameIsKnown(*about), kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT((frameOf(*about).center() - screenCentre).manhattanLength() <= 2,
                                 kTimeout);
        about->windowHandle()->setFramePosition({40, 40});
        QTRY_COMPARE_WITH_TIMEOUT(frameOf(*about).topLeft(), QPoint(40, 40), kTimeout);
        about->hide();
    }
}

NORVANE_QT_TEST(WindowManagerTest);
#include "window_manager_test.moc"
