/*
 * Chooses the help file by language, then by the first of two folders that has it.
 */
#include "client/app/help_page.h"

#include <QDir>
#include <QFileInfo>

#include "client/app/language_dispatcher.h"

namespace norvane::client {

QString helpPagePath(const QString& programFolder, int language) {
    // Languages other than Russian get the English page.
    const QString name = language == LanguageDispatcher::kRussian ? "help.ru.html" : "help.html";
    const QDir program(programFolder);
    const QString beside = program.filePath(name);
    // From /usr/bin this gives /usr/share/norvane/help.html, with the ".." folded away.
    const QString installed = QDir::cleanPath(program.filePath("../share/norvane/" + name));
    for (const QString& candidate : {beside, installed}) {
        if (QFileInfo(candidate).isFile()) {
            return candidate;
        }
    }
    return beside;
}

}  // namespace norvane::client
