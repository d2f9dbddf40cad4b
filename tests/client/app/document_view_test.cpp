// The document view on real files: the pages a user turns, deletes and moves are written back
// into the stored file, which other readers (qpdf, tiffinfo, pdftoppm) still read, with the
// untouched pages' pixels as they were.
#include "client/app/document_view.h"

#include <tiffio.h>

#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "tests/client/document/document_files.h"
#include "tests/qttest/registered_test.h"

using namespace norvane::client;
namespace testing = norvane::testing;

class DocumentViewTest : public QObject {
    Q_OBJECT

  private slots:
    void pagesTurnedDeletedAndMovedAreSavedIntoTheFile_data();
    void pagesTurnedDeletedAndMovedAreSavedIntoTheFile();
    void closingWithUnsavedChangesAsks();
    void aPageFileGoneBeforeTheSaveIsTold();

  private:
    static void select(DocumentView& view, int row) {
        view.lst_Pages->clearSelection();
        view.lst_Pages->item(row)->setSelected(true);
    }
};

void DocumentViewTest::pagesTurnedDeletedAndMovedAreSavedIntoTheFile_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("PDF") << "img_1.pdf";
    QTest::newRow("TIFF") << "img_1.tif";
}

void DocumentViewTest::pagesTurnedDeletedAndMovedAreSavedIntoTheFile() {
    QFETCH(QString, name);
    QTemporaryDir folder;
    const std::filesystem::path file = folder.filePath(name).toStdString();
    const bool pdf = name.endsWith(".pdf");
    if (pdf) {
        testing::writePdfPages(file, 3);
    } else {
        testing::writeTiffPages(file, 3, COMPRESSION_LZW);
    }
    const auto pixels = [&] {
        return pdf ? testing::pdfPagePixels(file) : testing::tiffPagePixels(file);
    };
    const auto before = pixels();

    DocumentView view;
    QVERIFY(view.showDocument({folder.filePath(name)}));
    QCOMPARE(view.lst_Pages->count(), 3);
    QVERIFY(!view.lst_Pages->item(0)->icon().isNull());
    QVERIFY(!view.btn_Save->isEnabled());

    // The second page goes, the third is turned to the right and moved to the front.
    select(view, 1);
    view.btn_DeletePage->click();
    select(view, 1);
    view.btn_TurnRight->click();
    view.btn_MoveLeft->click();
    QCOMPARE(view.lst_Pages->item(0)->text(), QString("Page 3"));
    QVERIFY(view.hasChanges() && view.btn_Save->isEnabled());
    QVERIFY(view.save());

    QCOMPARE(view.files(), QStringList{folder.filePath(name)});
    QCOMPARE(view.lst_Pages->count(), 2);
    QVERIFY(!view.hasChanges());
    const std::string check =
        pdf ? "qpdf --check '" + file.string() + "'" : "tiffinfo -D '" + file.string() + "'";
    QCOMPARE(testing::run(check), 0);
    if (pdf) {
        QCOMPARE(testing::pdfRotations(file), (std::vector<int>{90, 0}));
    } else {
        QCOMPARE(testing::tiffOrientations(file), (std::vector<int>{ORIENTATION_RIGHTTOP, 1}));
    }
    const auto after = pixels();
    QCOMPARE(after.size(), std::size_t(2));
    QVERIFY(after[1] == before[0]);
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{name});
}

void DocumentViewTest::closingWithUnsavedChangesAsks() {
    QTemporaryDir folder;
    const QString name = folder.filePath("img_1.pdf");
    testing::writePdfPages(name.toStdString(), 2);
    const QByteArray original = [&] {
        QFile stored(name);
        return stored.open(QIODevice::ReadOnly) ? stored.readAll() : QByteArray();
    }();
    DocumentView view;
    QVERIFY(view.showDocument({name}));
    select(view, 0);
    view.turnLeft();
    // "Cancel" keeps the view and the change; "Discard" closes it with the file untouched.
    for (const auto answer : {QMessageBox::Cancel, QMessageBox::Discard}) {
        QTimer::singleShot(0, &view, [&view, answer] {
            auto* question = view.findChild<QMessageBox*>("SavePagesQuestion");
            QVERIFY(question != nullptr);
            question->button(answer)->click();
        });
        view.close();
        QCOMPARE(view.isVisible(), answer == QMessageBox::Cancel);
    }
    QFile stored(name);
    QVERIFY(stored.open(QIODevice::ReadOnly));
    QCOMPARE(stored.readAll(), original);
}

// A feeder run's page file that another program removed before the new order is saved: the
// file system's error is told in the view rather than leaving the handler (which ends the
// program), and the files that are left keep their names.
void DocumentViewTest::aPageFileGoneBeforeTheSaveIsTold() {
    QTemporaryDir folder;
    QStringList pages;
    for (int page = 1; page <= 3; ++page) {
        QImage picture(8, 8, QImage::Format_Grayscale8);
        picture.fill(40 * page);
        pages << folder.filePath(QString("img-%1_scan.png").arg(page));
        QVERIFY(picture.save(pages.back()));
    }
    DocumentView view;
    QVERIFY(view.showDocument(pages));
    select(view, 2);
    view.btn_MoveLeft->click();
    QVERIFY(QFile::remove(pages[0]));

    QString told;
    QTimer::singleShot(0, &view, [&told] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box != nullptr);
        told = box->text();
        box->accept();
    });
    QVERIFY(!view.save());
    QVERIFY2(told.contains("img-1_scan.png"), qPrintable(told));
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files),
             (QStringList{"img-2_scan.png", "img-3_scan.png"}));
}

NORVANE_QT_TEST(DocumentViewTest);
#include "document_view_test.moc"
