/*
 * Turns the parsed settings file into per-scanner settings and answers which of them apply to a
 * device. The ScannerBook constructor reads the top entries as defaults and each scanner section
 * through take(), refusing sections that clash. settingsFor() then starts from the defaults and
 * lays the matching sections over them with overlay(). This rests on unset optionals: a key that a
 * section leaves out stays empty and lets the value below show through.
 */
#include "server/settings/scanner_settings.h"

#include <algorithm>
#include <cctype>

namespace norvane::server::settings {

namespace {

constexpr std::string_view kSanePrefix = "sane.";

// A value of "no" becomes a set false, not an unset one, so a section can switch off what the
// defaults switch on.
bool yes(const std::string& value) {
    return value == "yes";
}

// What the entries set of a scanner's settings; entries of other keys (the server's options, at
// the top) are left aside.
void take(const SettingsFile& file, const std::vector<SettingsEntry>& entries,
          ScannerSettings& settings) {
    DocumentSettings& documents = settings.documents;
    for (const SettingsEntry& entry : entries) {
        // An entry without a value leaves its setting unset, so it overrides nothing.
        if (!entry.value) {
            continue;
        }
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
            // The prefix is cut off, so "sane.mode" is stored as "mode", along with its place in
            // the file.
            settings.saneOptions.push_back(
                {entry.key.substr(kSanePrefix.size()), value, file.where(entry.line)});
        } else if (entry.key == "searchable") {
            documents.searchable = yes(value);
        } else if (entry.key == "language") {
            documents.language = value;
        } else if (entry.key == "straighten") {
            documents.straighten = yes(value);
        } else if (entry.key == "crop") {
            documents.crop = yes(value);
        } else if (entry.key == "orient") {
            documents.orient = yes(value);
        }
    }
}

ScannerSection sectionOf(const SettingsFile& file, const SettingsSection& section) {
    ScannerSection scanner{section.name, file.where(section.line), {}};
    take(file, section.entries, scanner.settings);
    return scanner;
}

template <typename Value>
void overlayValue(std::optional<Value>& under, const std::optional<Value>& over) {
    if (over) {
        under = over;
    }
}

// `over`'s settings in place of `under`'s, where it has any.
void overlay(ScannerSettings& under, const ScannerSettings& over) {
    overlayValue(under.title, over.title);
    overlayValue(under.location, over.location);
    // The bits are replaced, not merged: a default hiding escl (1) under a section hiding web (2)
    // gives 2, not 3.
    overlayValue(under.hidden, over.hidden);
    overlayValue(under.archive, over.archive);
    overlayValue(under.documents.searchable, over.documents.searchable);
    overlayValue(under.documents.language, over.documents.language);
    overlayValue(under.documents.straighten, over.documents.straighten);
    overlayValue(under.documents.crop, over.documents.crop);
    overlayValue(under.documents.orient, over.documents.orient);
    // Options are matched by exact name. One already present is replaced where it stands, and a
    // new one goes to the end, so the order of the lower layer is kept.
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
            // A blank is only remembered here and written before the next letter, so leading and
            // trailing ones vanish: "  Fujitsu   fi-7160 " becomes "fujitsu fi-7160".
            blank = !folded.empty();
            continue;
        }
        if (blank) {
            folded += ' ';
            blank = false;
        }
        // The cast to unsigned char matters: tolower() is undefined for negative values, which
        // bytes above 127 can be where char is signed.
        folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return folded;
}

ScannerBook::ScannerBook(const SettingsFile& file) {
    take(file, file.top, defaults_);
    for (const SettingsSection& section : file.sections) {
        if (section.kind != "scanner") {
            continue;
        }
        ScannerSection scanner = sectionOf(file, section);
        for (const ScannerSection& earlier : sections_) {
            // Names are compared folded, so two sections that differ only in letter case or blanks
            // are refused, even if they hold SANE names.
            if (foldedName(earlier.name) == foldedName(scanner.name)) {
                throw SettingsError(scanner.where + ": [scanner " + scanner.name +
                                    "] names the scanner of [scanner " + earlier.name + "] at " +
                                    earlier.where + " again");
            }
            // The first test is needed because two unset titles compare equal, and sections
            // without a title must not clash.
            if (scanner.settings.title && earlier.settings.title == scanner.settings.title) {
                throw SettingsError(scanner.where + ": the title " + *scanner.settings.title +
                                    " is already the title of [scanner " + earlier.name + "] at " +
                                    earlier.where);
            }
        }
        sections_.push_back(std::move(scanner));
    }
}

// A SANE name must match exactly, while make and model are compared folded. An empty make and
// model matches nothing, which leaves the SANE name as the only way to match.
bool ScannerBook::names(const ScannerSection& section, std::string_view saneName,
                        std::string_view makeAndModel) {
    return section.name == saneName ||
           (!makeAndModel.empty() && foldedName(section.name) == foldedName(makeAndModel));
}

ScannerSettings ScannerBook::settingsFor(std::string_view saneName,
                                         std::string_view makeAndModel) const {
    ScannerSettings settings = defaults_;
    const ScannerSection* byName = nullptr;
    for (const ScannerSection& section : sections_) {
        // Tested before names(), which is true for this section as well. It is set aside until the
        // loop ends, so that it wins wherever it stands in the file.
        if (section.name == saneName) {
            byName = &section;
        } else if (names(section, saneName, makeAndModel)) {
            overlay(settings, section.settings);
        }
    }
    if (byName != nullptr) {
        // Laid on last. With "eng" as the default language, "rus" in the model's section and only
        // `searchable` set here, the device gets "rus" and this section's `searchable`.
        overlay(settings, byName->settings);
    }
    return settings;
}

}  // namespace norvane::server::settings
