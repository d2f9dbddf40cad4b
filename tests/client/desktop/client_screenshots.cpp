// Saves pictures of the client's windows as a user sees them, frames included: the main window,
// the paging dialog and the about box, in English and in Russian, plus the whole screen with the
// about box open; and the main window at its smallest with a large file arriving, after a scan
// with the stored file's actions, with a preview, and counting down between timed scans. Run it
// through scripts/client-screenshots.sh, which provides the display and the window manager.
//   client_screenshots OUTPUT_FOLDER
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <cstdio>

#include "client/app/about_box.h"
#include "client/app/language_dispatcher.h"
#include "client/app/main_window.h"
#include "client/app/paging_dialog.h"
#include "client/app/window_placement.h"
#include "tests/client/app/paging_dialog_parts.h"

using namespace norvane::client;

namespace {

constexpr int kMargin = 12;

// Waits until the window manager has framed the window and the picture has settled.
bool settle(QWidget& window) {
    if (!QTest::qWaitForWindowExposed(&window)) {
        return false;
    }
    if (!QTest::qWaitFor([&] { return window.windowHandle()->frameMargins().top() > 0; })) {
        std::fprintf(stderr, "no window manager framed %s\n", qPrintable(window.objectName()));
        return false;
    }
    QTest::qWait(400);
    return true;
}

bool save(const QPixmap& picture, const QDir& folder, const QString& name) {
    const QString path = folder.filePath(name + ".png");
    if (!picture.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// The window with its frame and a little of what surrounds it.
QPixmap pictureOf(QWidget& window) {
    const QRect frame =
        window.windowHandle()->frameGeometry().adjusted(-kMargin, -kMargin, kMargin, kMargin);
    const QRect shown = frame.intersected(window.screen()->geometry());
    return window.screen()->grabWindow(0, shown.x(), shown.y(), shown.width(), shown.height());
}

// A page as a preview at 100 dpi shows it: a letter-size sheet lying a little askew on the glass.
QImage previewPage() {
    QImage glass(850, 1170, QImage::Format_RGB32);
    glass.fill(QColor(70, 70, 70));
    QPainter painter(&glass);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(60, 40);
    painter.rotate(2.5);
    painter.fillRect(0, 0, 720, 1000, Qt::white);
    painter.setPen(QPen(QColor(40, 40, 40), 6));
    painter.drawLine(80, 110, 500, 110);
    painter.setPen(QPen(QColor(120, 120, 120), 4));
    for (int y = 200; y < 900; y += 40) {
        painter.drawLine(80, y, y % 200 == 0 ? 480 : 640, y);
    }
    return glass;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: client_screenshots OUTPUT_FOLDER\n");
        return 2;
    }
    const QDir output(QString::fromLocal8Bit(argv[1]));
    if (!output.mkpath(".")) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    // A private, empty settings store: the window as a new user first sees it.
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    application.setOrganizationName("Keldor Works");
    application.setApplicationName("Norvane");
    application.setWindowIcon(QIcon(":/norvane/norvane-client.png"));

    LanguageDispatcher languages;
    ClientMainWindow window(languages);
    placeAtScreenTopLeft(window);
    window.show();
    if (!settle(window)) {
        return 1;
    }

    bool saved = true;
    for (const auto& [language, suffix] :
         {std::pair{"English", "en"}, std::pair{"Russian", "ru"}}) {
        languages.setActiveLanguage(language);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
        window.activateWindow();
        QTest::qWait(400);
        saved &= save(pictureOf(window), output, QString("main-") + suffix);

        PagingDialog* paging = window.pagingDialog();
        paging_parts::pageNumber(paging)->setText("2");
        paging->show();
        saved &= settle(*paging) && save(pictureOf(*paging), output, QString("paging-") + suffix);
        paging->hide();

        AboutBox* about = window.aboutBox();
        about->show();
        saved &= settle(*about) && save(pictureOf(*about), output, QString("about-") + suffix);
        saved &= save(window.screen()->grabWindow(0), output, QString("screen-") + suffix);
        about->hide();

        // A 600 dpi colour page arriving, with the window at its smallest.
        const QSize normal = window.size();
        window.showTransferProgress(17722LL * 1024, 65379LL * 1024);
        window.btn_Cancel->show();
        window.resize(1, 1);
        QTest::qWait(400);
        saved &= save(pictureOf(window), output, QString("progress-") + suffix);
        window.transferProgress->hide();
        window.btn_Cancel->hide();
        window.resize(normal);

        window.showStoredFiles({QDir(settings.path()).filePath("img_14-12-2026 05-10-00.png")});
        QTest::qWait(400);
        saved &= save(pictureOf(window), output, QString("stored-") + suffix);

        // Between two timed scans nothing of a finished scan is offered yet.
        window.showStoredFiles({});
        window.showPreview(previewPage());
        window.showNextJobCountdown(2, 3, 5);
        QTest::qWait(400);
        saved &= save(pictureOf(window), output, QString("preview-timer-") + suffix);
    }
    return saved ? 0 : 1;
}
