#pragma once

#include <QObject>
#include <QString>
#include <QTranslator>
#include <vector>

namespace norvane::client {

// The interface languages of the client, switched at run time for all windows at once: installing
// or removing a translator makes Qt send every widget a LanguageChange event, and each form
// retranslates itself on it.
class LanguageDispatcher : public QObject {
    Q_OBJECT
  public:
    struct Language {
        int number;    // the number stored in the settings
        QString name;  // the language submenu shows these names as they are
    };

    static constexpr int kEnglish = 1;
    static constexpr int kRussian = 2;

    explicit LanguageDispatcher(QObject* parent = nullptr);
    ~LanguageDispatcher() override;

    const std::vector<Language>& languages() const { return languages_; }
    int activeLanguage() const { return active_; }

    // Unknown numbers are ignored.
    void setActiveLanguage(int number);
    void setActiveLanguage(const QString& name);

  private:
    void removeTranslators();

    std::vector<Language> languages_;
    int active_ = kEnglish;
    QTranslator clientTranslator_;
    QTranslator qtTranslator_;  // Qt's own texts: standard buttons and dialogs
};

}  // namespace norvane::client
