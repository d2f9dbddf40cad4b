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

NORVANE_QT_TEST(DocumentViewTest);
#include "document_view_test.moc"
