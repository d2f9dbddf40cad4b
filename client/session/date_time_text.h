#pragma once

#include <QDateTime>
#include <QLocale>
#include <string>

namespace norvane::client {

// The local date and time as the user's regional settings write them: the short date format, a
// blank and the long time format, the time left out at midnight sharp. Time-zone names are left
// out of the time: they are no part of a clock reading and would only lengthen file names.
std::string localDateTimeText(const QDateTime& now = QDateTime::currentDateTime(),
                              const QLocale& locale = QLocale::system());

}  // namespace norvane::client
