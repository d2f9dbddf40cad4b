#pragma once

#include <QHash>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

namespace norvane::client {

// Which scanners of a server scan both sides of a sheet, as the server tells its web page
// (GET /api/scanners on its HTTP port, by default the Norvane port + 10: 8910 beside 8900). The
// Norvane protocol carries no such answer; a server that does not answer is taken to say nothing.
class ScannerSides : public QObject {
    Q_OBJECT
  public:
    explicit ScannerSides(QObject* parent = nullptr);

    // Asks the server at `host` whose Norvane port is `port`; the answer replaces the last one.
    void ask(const QString& host, quint16 port);
    // Asks the last server again when it has not told of `scanner` yet: a server lists its
    // scanners to the web page only a moment after it starts. At most a few times per server,
    // a second apart.
    void askAgainFor(const QString& scanner);
    // True when the server said the scanner scans one side only; false when it can do both, or
    // nothing is known of it.
    bool oneSidedOnly(const QString& scanner) const;

  signals:
    void answered();

  private:
    QNetworkAccessManager network_;
    void request();

    QHash<QString, bool> duplex_;
    QString host_;
    quint16 port_ = 0;
    int asked_ = 0;
    int askedAgain_ = 0;
    bool answering_ = false;
};

}  // namespace norvane::client
