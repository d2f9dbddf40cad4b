#pragma once

#include <QApplication>

namespace norvane::client {

// The client's application: the names its settings are kept under, and its icon. Errors are
// shown by the handlers that meet them (handler_errors.h), not here: beyond Qt's frames, where
// this application's event dispatch is, no error can be caught on every architecture.
class ClientApplication : public QApplication {
    Q_OBJECT
  public:
    ClientApplication(int& argc, char** argv);
};

}  // namespace norvane::client
