#pragma once

#include <QString>

namespace norvane::client {

// The help page of an interface language: "help.html" (English) or "help.ru.html" (Russian), one
// file per language, since some desktops open local pages without their #fragment. It lies beside
// the program in the build tree and in the share folder of an installation
// (<prefix>/share/norvane beside <prefix>/bin); the first that exists is the page. With neither
// the path beside the program is given: opening it fails quietly.
QString helpPagePath(const QString& programFolder, int language);

}  // namespace norvane::client
