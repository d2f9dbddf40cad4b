#pragma once

#include <QApplication>

namespace norvane::client {

// The program's top-level error handler: an error that no handler of a window deals with itself
// is shown in a message box, and the program goes on.
class ClientApplication : public QApplication {
    Q_OBJECT
  public:
    ClientApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace norvane::client
