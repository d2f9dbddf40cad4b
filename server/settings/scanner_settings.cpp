#include "server/settings/scanner_settings.h"

#include <algorithm>
#include <cctype>

namespace norvane::server::settings {

namespace {

constexpr std::string_view kSanePrefix = "sane.";

ScannerSection sectionOf(const SettingsFile& file, const SettingsSection& section) {
    ScannerSection scanner{section.name, file.where(section.line), {}};
    ScannerSettings& settings = scanner.settings;
    for (const SettingsEntry& entry : section.entries) {
        // The parser let only known keys with values of their form through.
        const std::string& value = *entry.value;
        if (entry.key == "title") {
            settings.title = value;
        } else if (entry.key == "location") {
            settings.location = value;
        } else if (entry.key == "hide") {
            settings.hidden = parseFronts(value);
        } else if (entry.key == "archive") {
            settings.archive = value;
        } else if (entry.key.starts_with(kSanePrefix)) {
            settings.saneOptions.push_back(
                {entry.key.substr(kSanePrefix.size()), value, file.where(entry.line)});
        }
    }
    return scanner;
}

// `over`'s settings in place of `under`'s, where it has any.
void overlay(ScannerSettings& under, const ScannerSettings& over) {
    if (over.title) {
        under.title = over.title;
    }
    if (over.location) {
        under.location = over.location;
    }
    if (over.hidden) {
        under.hidden = over.hidden;
    }
    if (over.archive) {
        under.archive = over.archive;
    }
    for (const SaneOptionSetting& option : over.saneOptions) {
        const auto same =
            std::find_if(under.saneOptions.begin(), under.saneOptions.end(),
                         [&option](const auto& other) { return other.option == option.option; });
        if (same != under.saneOptions.end()) {
            *same = option;
        } else {
            under.saneOptions.push_back(option);
        }
    }
}

}  // namespace

std::optional<Front> frontNamed(std::string_view name) {
    if (name == "escl") {
        return Front::Escl;
    }
    if (name == "web") {
        return Front::Web;
    }
    if (name == "norvane") {
        return Front::Norvane;
    }
    return std::nullopt;
}

std::string foldedName(std::string_view name) {
    std::string folded;
    bool blank = false;
    for (const char c : name) {
        if (std::isspace(static_cast<unsigned char>(c)) != 0) {
            blank = !folded.empty();
            continue;
        }
        if (blank) {
            folded += ' ';
            blank = false;
        }
        folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return folded;
}

ScannerBook::ScannerBook(const SettingsFile& file) {
    for (const SettingsSection& section : file.sections) {
        if (section.kind != "scanner") {
            continue;
        }
        ScannerSection scanner = sectionOf(file, section);
        for (const ScannerSection& earlier : sections_) {
            if (foldedName(earlier.name) == foldedName(scanner.name)) {
                throw SettingsError(scanner.where + ": [scanner " + scanner.name +
                                    "] names the scanner of [scanner " + earlier.name + "] at " +
                                    earlier.where + " again");
            }
            if (scanner.settings.title && earlier.settings.title == scanner.settings.title) {
                throw SettingsError(scanner.where + ": the title " + *scanner.settings.title +
                                    " is already the title of [scanner " + earlier.name + "] at " +
                                    earlier.where);
            }
        }
        sections_.push_back(std::move(scanner));
    }
}

bool ScannerBook::names(const ScannerSection& section, std::string_view saneName,
                        std::string_view makeAndModel) {
    return section.name == saneName ||
           (!makeAndModel.empty() && foldedName(section.name) == foldedName(makeAndModel));
}

ScannerSettings ScannerBook::settingsFor(std::string_view saneName,
                                         std::string_view makeAndModel) const {
    ScannerSettings settings;
    const ScannerSection* byName = nullptr;
    for (const ScannerSection& section : sections_) {
        if (section.name == saneName) {
            byName = &section;
        } else if (names(section, saneName, makeAndModel)) {
            overlay(settings, section.settings);
        }
    }
    if (byName != nullptr) {
        overlay(settings, byName->settings);
    }
    return settings;
}

}  // namespace norvane::server::settings
