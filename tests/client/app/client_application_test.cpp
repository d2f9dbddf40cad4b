// The client's top-level error handler: an error that escapes a window's handler is shown in a
// message box and the program goes on.
#include "client/app/client_application.h"

#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <stdexcept>

#include "client/app/main_window.h"
#include "tests/qttest/registered_test.h"

using norvane::client::ClientApplication;

namespace {

// Stands for a handler that meets an error it does not handle itself.
class FailingHandler : public QObject {
  public:
    int calls = 0;

    bool event(QEvent* event) override {
        if (event->type() == QEvent::User) {
            ++calls;
            throw std::runtime_error("Connection closed gracefully.");
        }
        return QObject::event(event);
    }
};

}  // namespace

class ClientApplicationTest : public QObject {
    Q_OBJECT

  private slots:
    void escapedErrorIsShownAndProgramGoesOn();
};

void ClientApplicationTest::escapedErrorIsShownAndProgramGoesOn() {
    FailingHandler handler;
    QString text;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    const auto answerBox = [&] {
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box != nullptr);
            text = box->text();
            title = box->windowTitle();
            icon = box->icon();
            box->accept();
        });
    };

    answerBox();
    QEvent failing(QEvent::User);
    QCoreApplication::sendEvent(&handler, &failing);
    QCOMPARE(text, QString("Connection closed gracefully."));
    QCOMPARE(title, QString(norvane::client::kApplicationTitle));
    QCOMPARE(icon, QMessageBox::Critical);

    // The program goes on: the next error is reported the same way.
    answerBox();
    QCoreApplication::sendEvent(&handler, &failing);
    QCOMPARE(handler.calls, 2);
}

NORVANE_QT_TEST_WITH(ClientApplicationTest, &norvane::testing::makeApplication<ClientApplication>);

#include "client_application_test.moc"
