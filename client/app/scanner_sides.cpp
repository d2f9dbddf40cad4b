#include "client/app/scanner_sides.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace norvane::client {

namespace {

// The server's HTTP port beside its Norvane port, as the two are set by default.
constexpr int kHttpPortAfterNorvanePort = 10;
constexpr int kAnswerLimitMs = 5000;
// A scanner list is small; anything larger is no answer of the server's.
constexpr qint64 kMostAnswerBytes = 256 * 1024;
constexpr int kMostAsksAgain = 10;
constexpr int kAskAgainAfterMs = 1000;

}  // namespace

ScannerSides::ScannerSides(QObject* parent) : QObject(parent) {}

void ScannerSides::ask(const QString& host, quint16 port) {
    duplex_.clear();
    host_ = host;
    port_ = port;
    askedAgain_ = 0;
    request();
}

void ScannerSides::askAgainFor(const QString& scanner) {
    if (host_.isEmpty() || answering_ || duplex_.contains(scanner) ||
        askedAgain_ >= kMostAsksAgain) {
        return;
    }
    ++askedAgain_;
    answering_ = true;
    QTimer::singleShot(kAskAgainAfterMs, this, [this, asking = asked_] {
        if (asking == asked_) {
            request();
        } else {
            answering_ = false;
        }
    });
}

void ScannerSides::request() {
    answering_ = true;
    const int asking = ++asked_;
    QUrl address;
    address.setScheme("http");
    address.setHost(host_);
    address.setPort(port_ + kHttpPortAfterNorvanePort);
    address.setPath("/api/scanners");
    QNetworkRequest request(address);
    request.setTransferTimeout(kAnswerLimitMs);
    QNetworkReply* reply = network_.get(request);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMostAnswerBytes) {
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, asking] {
        reply->deleteLater();
        // A later question (another server chosen) has its own answer coming.
        if (asking != asked_) {
            return;
        }
        answering_ = false;
        if (reply->error() != QNetworkReply::NoError) {
            // 503: the server is still looking at its scanners; it is answered as a list without
            // the scanner, so that the window asks again.
            if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 503) {
                emit answered();
            }
            return;
        }
        const QJsonArray scanners =
            QJsonDocument::fromJson(reply->readAll()).object().value("scanners").toArray();
        for (const QJsonValue& scanner : scanners) {
            const QJsonObject described = scanner.toObject();
            if (described.contains("name") && described.value("duplex").isBool()) {
                duplex_.insert(described.value("name").toString(),
                               described.value("duplex").toBool());
            }
        }
        emit answered();
    });
}

bool ScannerSides::oneSidedOnly(const QString& scanner) const {
    const auto found = duplex_.constFind(scanner);
    return found != duplex_.constEnd() && !found.value();
}

}  // namespace norvane::client
