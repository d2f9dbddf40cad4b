// Saves pictures of the client's windows as a user sees them, frames included: the main window,
// the paging dialog and the about box, in English and in Russian, plus the whole screen with the
// about box open; and the main window at its smallest with a large file arriving, while the
// device scans, after a scan with the stored file's actions, with a preview, and counting down
// between timed scans; the document view of a stored run of pages; and the tray server's window
// while it serves a client. Run it through scripts/client-screenshots.sh, which provides the
// display and the window manager.
//   client_screenshots OUTPUT_FOLDER
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>
#include <QWindow>
#include <cstdio>

#include "client/app/about_box.h"
#include "client/app/document_view.h"
#include "client/app/language_dispatcher.h"
#include "client/app/main_window.h"
#include "client/app/messages.h"
#include "client/app/paging_dialog.h"
#include "client/app/window_placement.h"
#include "common/tcp_stream.h"
#include "common/wire.h"
#include "server/app/main_window.h"
#include "tests/client/app/paging_dialog_parts.h"
#include "tests/fakes/described_scanner.h"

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

// A scanned page of a letter, numbered, as a page file of a feeder run.
QImage letterPage(int number) {
    QImage page(850, 1100, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    painter.setPen(QPen(QColor(40, 40, 40), 8));
    painter.drawLine(80, 110, 520, 110);
    painter.setPen(QPen(QColor(120, 120, 120), 5));
    for (int y = 220; y < 900; y += 44) {
        painter.drawLine(80, y, (y / 44) % 4 == 0 ? 460 : 700, y);
    }
    QFont font = painter.font();
    font.setPixelSize(90);
    painter.setFont(font);
    painter.setPen(QColor(30, 60, 140));
    painter.drawText(QRect(0, 930, 850, 150), Qt::AlignCenter, QString::number(number));
    return page;
}

// The tray server's scanner layer: SANE's test device as the catalog describes it.
norvane::server::ServerParts screenshotParts(norvane::server::LogWriter,
                                             norvane::server::ScanServer::ErrorReporter) {
    norvane::server::ServerParts parts;
    parts.scanner = std::make_unique<norvane::testing::DescribedScanner>();
    parts.listDevices = [] { return std::optional(std::vector<std::string>{"test:0"}); };
    parts.RunCommandLoop = [](norvane::WireChannel& channel, std::int32_t,
                              const std::filesystem::path&) { channel.readInteger(); };
    return parts;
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

    // A feeder run of three pages for the document view.
    QStringList pageFiles;
    for (int page = 1; page <= 3; ++page) {
        pageFiles
            << QDir(settings.path()).filePath(QString("img-%1_04-01-2027 18-26-4%1.png").arg(page));
        letterPage(page).save(pageFiles.last());
    }

    // The tray server, serving a client.
    qputenv("XDG_STATE_HOME", settings.path().toLocal8Bit());
    norvane::server::ScanServer server(screenshotParts, false);
    norvane::server::EsclTls noTls;
    noTls.enabled = false;
    server.startEscl(0, noTls);
    norvane::server::ServerMainWindow serverWindow(server, 0);
    QTranslator serverTexts;

    bool saved = true;
    for (const auto& [language, suffix] :
         {std::pair{"English", "en"}, std::pair{"Russian", "ru"}}) {
        languages.setActiveLanguage(language);
        if (QString(suffix) == "ru" && serverTexts.load(":/i18n/norvane_server_ru.qm")) {
            QCoreApplication::installTranslator(&serverTexts);
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
        window.activateWindow();
        QTest::qWait(400);
        saved &= save(pictureOf(window), output, QString("main-") + suffix);

        // Two pages scanned, waiting for the user to lay the third on the glass.
        PagingDialog* paging = window.pagingDialog();
        paging->showWaiting(false);
        for (int page = 1; page <= 2; ++page) {
            paging->showPageCount(page);
            paging->askForNextPage(true);
        }
        saved &= settle(*paging) && save(pictureOf(*paging), output, QString("paging-") + suffix);
        paging->finish(false);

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

        // The device at work on a slow page, a minute into it.
        window.ShowStatus(main_window::message(messages::kScanningFrom) + "test:0" +
                              main_window::message(messages::kScanningAt) + "scanroom",
                          false);
        window.showScannerAwaited(true);
        window.scanTime->setText(
            QCoreApplication::translate("norvane::client::ClientMainWindow", "Scanning %1:%2")
                .arg(1)
                .arg(12, 2, 10, QLatin1Char('0')));
        window.btn_Cancel->show();
        QTest::qWait(400);
        saved &= save(pictureOf(window), output, QString("scanning-") + suffix);
        window.showScannerAwaited(false);
        window.btn_Cancel->hide();

        window.showStoredFiles({QDir(settings.path()).filePath("img_14-12-2026 05-10-00.png")});
        QTest::qWait(400);
        saved &= save(pictureOf(window), output, QString("stored-") + suffix);

        // The document view of the feeder run, its second page turned and not saved yet.
        DocumentView* pages = window.documentView();
        pages->showDocument(pageFiles);
        pages->lst_Pages->item(1)->setSelected(true);
        pages->turnRight();
        saved &= settle(*pages) && save(pictureOf(*pages), output, QString("pages-") + suffix);
        pages->lst_Pages->item(1)->setSelected(true);
        pages->turnLeft();
        pages->hide();

        // The tray server's window while a client is served.
        // The catalog describes the scanner before a client holds it.
        QTest::qWaitFor([&] { return server.listening() && !server.summary().scanners.empty(); },
                        20000);
        auto client = norvane::TcpStream::connect("127.0.0.1", server.port());
        norvane::WireChannel wire(*client);
        wire.writeLine("Norvane Pro");
        wire.writeInteger(1);
        serverWindow.showNormal();
        QTest::qWaitFor([&] { return server.summary().serving; });
        saved &= settle(serverWindow) &&
                 save(pictureOf(serverWindow), output, QString("server-") + suffix);
        wire.writeInteger(999);
        client->close();
        serverWindow.hide();

        // Between two timed scans nothing of a finished scan is offered yet.
        window.showStoredFiles({});
        window.showPreview(previewPage());
        window.showNextJobCountdown(2, 3, 5);
        QTest::qWait(400);
        saved &= save(pictureOf(window), output, QString("preview-timer-") + suffix);
    }
    return saved ? 0 : 1;
}
