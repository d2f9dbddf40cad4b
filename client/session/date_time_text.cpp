#include "client/session/date_time_text.h"

namespace norvane::client {

namespace {

// The time format without its time-zone fields ("t", "tt", "ttt", "tttt") and the blanks
// around them; quoted literal text is kept.
QString withoutTimeZone(const QString& format) {
    QString result;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == '\'') {
            quoted = !quoted;
        }
        if (!quoted && c == 't') {
            continue;
        }
        result += c;
    }
    return result.simplified();
}

}  // namespace

std::string localDateTimeText(const QDateTime& now, const QLocale& locale) {
    QString text = locale.toString(now.date(), QLocale::ShortFormat);
    const QTime time = now.time();
    if (time.hour() != 0 || time.minute() != 0 || time.second() != 0) {
        text +=
            ' ' + locale.toString(time, withoutTimeZone(locale.timeFormat(QLocale::LongFormat)));
    }
    return text.toStdString();
}

}  // namespace norvane::client
