// An error that a window's handler meets is shown in a message box by the handler itself, and
// the program goes on. The handler here runs from a button's signal, through Qt's frames, which
// no exception passes in this test program (as on 32-bit ARM): an error the handler let out
// would end the program.
#include "client/app/handler_errors.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <stdexcept>

#include "tests/qttest/registered_test.h"

using norvane::client::showingErrors;

class HandlerErrorsTest : public QObject {
    Q_OBJECT

  private slots:
    void errorIsShownAndProgramGoesOn();
};

void HandlerErrorsTest::errorIsShownAndProgramGoesOn() {
    struct Case {
        const char* what;
        std::function<void()> fail;
        QString shown;
    };
    const Case cases[] = {
        {"an error with a text", [] { throw std::runtime_error("Connection closed gracefully."); },
         "Connection closed gracefully."},
        {"anything else thrown", [] { throw 42; }, "a fault without a text"},
    };
    for (const Case& test : cases) {
        QWidget window;
        QPushButton button(&window);
        int calls = 0;
        QObject::connect(&button, &QPushButton::clicked, &window, [&] {
            showingErrors(&window, [&] {
                ++calls;
                test.fail();
            });
        });
        for (int click = 1; click <= 2; ++click) {
            QString text;
            QString title;
            QMessageBox::Icon icon = QMessageBox::NoIcon;
            QTimer::singleShot(0, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                QVERIFY(box != nullptr);
                text = box->text();
                title = box->windowTitle();
                icon = box->icon();
                box->accept();
            });
            button.click();
            QCOMPARE(text, test.shown);
            QCOMPARE(title, QString(norvane::client::kApplicationTitle));
            QCOMPARE(icon, QMessageBox::Critical);
            // The program went on: the handler runs again and shows its next error.
            QCOMPARE(calls, click);
        }
    }
}

NORVANE_QT_TEST(HandlerErrorsTest);

#include "handler_errors_test.moc"
