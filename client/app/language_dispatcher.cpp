/*
 * Switches the interface language by swapping two translators, one for the client's texts and one
 * for Qt's own. Choosing by name looks up the number and goes through the same switch.
 */
#include "client/app/language_dispatcher.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcLanguage, "norvane.client.language")

namespace norvane::client {

LanguageDispatcher::LanguageDispatcher(QObject* parent)
    : QObject(parent), languages_{{kEnglish, "English"}, {kRussian, "Russian"}} {}

LanguageDispatcher::~LanguageDispatcher() {
    removeTranslators();
}

void LanguageDispatcher::setActiveLanguage(int number) {
    // Choosing the active language again stops here, which spares the windows a needless
    // retranslation.
    if (number == active_ || (number != kEnglish && number != kRussian)) {
        return;
    }
    // Taken out before loading, so that no translator is reloaded while in use; for English
    // nothing more is needed.
    removeTranslators();
    if (number == kRussian) {
        // The client's texts are built into the program; English is the source language, so
        // a text without a Russian translation shows in English.
        if (clientTranslator_.load(":/i18n/norvane_client_ru.qm")) {
            QCoreApplication::installTranslator(&clientTranslator_);
        } else {
            qCWarning(lcLanguage) << "The Russian translation is missing from the program";
        }
        if (qtTranslator_.load("qtbase_ru", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            QCoreApplication::installTranslator(&qtTranslator_);
        }
    }
    // Recorded even if a translation failed to load; the texts then stay in English.
    active_ = number;
}

void LanguageDispatcher::setActiveLanguage(const QString& name) {
    for (const Language& language : languages_) {
        if (language.name == name) {
            setActiveLanguage(language.number);
            return;
        }
    }
}

void LanguageDispatcher::removeTranslators() {
    // Removing a translator that is not installed is harmless, so no state is checked.
    QCoreApplication::removeTranslator(&clientTranslator_);
    QCoreApplication::removeTranslator(&qtTranslator_);
}

}  // namespace norvane::client
