#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/settings/settings_file.h"

namespace norvane::server::settings {

// The fronts a scanner is offered on.
enum class Front : unsigned {
    Escl = 1,
    Web = 2,
    Norvane = 4,
};
inline constexpr unsigned kAllFronts = 7;

// The front of a `hide` value's name ("escl", "web", "norvane").
std::optional<Front> frontNamed(std::string_view name);

// A `sane.OPTION = VALUE` line: the option, its value, and where it stands ("PATH:LINE").
struct SaneOptionSetting {
    std::string option;
    std::string value;
    std::string where;

    bool operator==(const SaneOptionSetting&) const = default;
};

// What is done to the pages of a scanner's documents on every front (the keys searchable,
// language, straighten, crop and orient); what the settings leave out is unset, and not done.
struct DocumentSettings {
    std::optional<bool> searchable;
    // "auto", "eng", "rus" or "eng+rus".
    std::optional<std::string> language;
    std::optional<bool> straighten;
    std::optional<bool> crop;
    std::optional<bool> orient;

    bool operator==(const DocumentSettings&) const = default;
};

// What the settings say of one scanner; what they leave out is unset.
struct ScannerSettings {
    std::optional<std::string> title;
    std::optional<std::string> location;
    // Bits of Front.
    std::optional<unsigned> hidden;
    std::vector<SaneOptionSetting> saneOptions;
    // The destination that gets a copy of every job of the scanner.
    std::optional<std::string> archive;
    DocumentSettings documents;

    bool hiddenFrom(Front front) const {
        return (hidden.value_or(0) & static_cast<unsigned>(front)) != 0;
    }
    bool operator==(const ScannerSettings&) const = default;
};

// A `[scanner NAME]` section.
struct ScannerSection {
    std::string name;
    // "PATH:LINE" of its header.
    std::string where;
    ScannerSettings settings;
};

// The [scanner NAME] sections of the settings file, and what they give each device. A section
// names a device by its SANE name, or every device of a make and model by the name eSCL shows
// them under ("Fujitsu fi-7160": see makeAndModel in server/scanner/make_and_model.h), compared
// without regard to letter case or runs of blanks. A device named both ways takes the settings of
// its make and model, overlaid key by key (sane. options by option) by those of its SANE name.
// Scanner keys at the top of the file, before any section, are the defaults of every device,
// which the sections overlay the same way.
class ScannerBook {
  public:
    ScannerBook() = default;
    // Throws SettingsError on two sections that name the same scanner, or two that give the same
    // title.
    explicit ScannerBook(const SettingsFile& file);

    // No section and no default: every device is served as it is.
    bool empty() const { return sections_.empty() && defaults_ == ScannerSettings{}; }
    const ScannerSettings& defaults() const { return defaults_; }
    const std::vector<ScannerSection>& sections() const { return sections_; }

    // Whether `section` names the device.
    static bool names(const ScannerSection& section, std::string_view saneName,
                      std::string_view makeAndModel);
    ScannerSettings settingsFor(std::string_view saneName, std::string_view makeAndModel) const;

  private:
    ScannerSettings defaults_;
    std::vector<ScannerSection> sections_;
};

// The name as sections are compared: letters in lower case, blank runs as one blank, no blanks at
// either end.
std::string foldedName(std::string_view name);

}  // namespace norvane::server::settings
