#include "server/settings/settings_file.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "server/settings/scanner_settings.h"
#include "server/settings/settings_keys.h"

namespace norvane::server::settings {

namespace {

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// SANE's option names: lower-case letters, digits and dashes, beginning with a letter.
bool isSaneOptionName(std::string_view name) {
    return !name.empty() && name.front() >= 'a' && name.front() <= 'z' &&
           std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
           });
}

bool hasControlCharacters(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return std::iscntrl(static_cast<unsigned char>(c)) != 0; });
}

std::string quoted(std::string_view text) {
    return "`" + std::string(text) + "`";
}

class Parser {
  public:
    explicit Parser(std::string path) { file_.path = std::move(path); }

    void line(int number, std::string_view text) {
        number_ = number;
        text = trimmed(text);
        if (text.empty() || text.front() == '#') {
            return;
        }
        if (text.front() == '[') {
            section(text);
        } else {
            entry(text);
        }
    }

    SettingsFile take() { return std::move(file_); }

  private:
    [[noreturn]] void fail(const std::string& what) const {
        throw SettingsError(file_.where(number_) + ": " + what);
    }

    void section(std::string_view text) {
        if (text.back() != ']') {
            fail("a section begins with [ and ends with ]: " + std::string(text));
        }
        const std::string_view inside = trimmed(text.substr(1, text.size() - 2));
        const auto blank = inside.find_first_of(" \t");
        const std::string_view kind = inside.substr(0, blank);
        const std::string_view name =
            blank == std::string_view::npos ? std::string_view() : trimmed(inside.substr(blank));
        if (findSectionKind(kind) == nullptr) {
            fail("not a kind of section: [" + std::string(inside) + "] (sections are " +
                 placeName(Place::Scanner) + ")");
        }
        if (name.empty()) {
            fail("[" + std::string(kind) + "] needs a name: [" + std::string(kind) + " NAME]");
        }
        file_.sections.push_back({std::string(kind), std::string(name), number_, {}});
    }

    void entry(std::string_view text) {
        const auto equals = text.find('=');
        const std::string key(trimmed(text.substr(0, equals)));
        std::optional<std::string> value;
        if (equals != std::string_view::npos) {
            value = std::string(trimmed(text.substr(equals + 1)));
        }
        if (key.empty()) {
            fail("not a setting: " + std::string(text));
        }
        const SettingsKey* found = findSettingsKey(key);
        if (found == nullptr) {
            fail("not a setting: " + key);
        }
        if (file_.sections.empty()) {
            if (!standsIn(found->places, Place::Top)) {
                fail(quoted(key) + " belongs in a " + placeName(Place::Scanner) + " section");
            }
            // The server's options check themselves (some may be given more than once); a
            // default of every section is held to its form here, as in a section.
            if (found->form != ValueForm::Option) {
                notTwice(file_.top, key, "at the top");
                checkValue(*found, key, value);
            }
            file_.top.push_back({key, value, number_});
            return;
        }
        SettingsSection& section = file_.sections.back();
        const SectionKind& kind = *findSectionKind(section.kind);
        if (!standsIn(found->places, kind.place)) {
            fail(quoted(key) + " is not a setting of a " + placeName(kind.place) +
                 " section: server options stand before the first section");
        }
        notTwice(section.entries, key, "in [" + section.kind + " " + section.name + "]");
        checkValue(*found, key, value);
        section.entries.push_back({key, value, number_});
    }

    void notTwice(const std::vector<SettingsEntry>& entries, const std::string& key,
                  const std::string& where) const {
        for (const SettingsEntry& earlier : entries) {
            if (earlier.key == key) {
                fail(quoted(key) + " is set twice " + where + " (also at line " +
                     std::to_string(earlier.line) + ")");
            }
        }
    }

    void checkValue(const SettingsKey& found, const std::string& key,
                    const std::optional<std::string>& value) const {
        if (!value || value->empty()) {
            fail(quoted(key) + " needs a value: " + std::string(found.values));
        }
        switch (found.form) {
            case ValueForm::Text:
                if (hasControlCharacters(*value) || value->size() > found.longest) {
                    fail("not a value of " + quoted(key) + ": " + std::string(found.values));
                }
                break;
            case ValueForm::Fronts:
                if (!parseFronts(*value)) {
                    fail("not a value of " + quoted(key) + ": " + *value + " (" +
                         std::string(found.values) + ")");
                }
                break;
            case ValueForm::DeviceValue:
                if (!isSaneOptionName(key.substr(found.prefix().size()))) {
                    fail("not a SANE option name: " + key +
                         " (lower-case letters, digits and dashes)");
                }
                break;
            case ValueForm::Choice:
                if (!found.offers(*value)) {
                    fail("not a value of " + quoted(key) + ": " + *value + " (" +
                         std::string(found.values) + ")");
                }
                break;
            case ValueForm::Option:
                break;
        }
    }

    SettingsFile file_;
    int number_ = 0;
};

}  // namespace

std::string SettingsFile::where(int line) const {
    return path + ":" + std::to_string(line);
}

SettingsFile parseSettings(std::string_view text, const std::string& path) {
    Parser parser(path);
    int number = 0;
    while (!text.empty()) {
        const auto end = text.find('\n');
        parser.line(++number, text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return parser.take();
}

SettingsFile readSettingsFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw SettingsError("Cannot read the settings file " + path);
    }
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad()) {
        throw SettingsError("Cannot read the settings file " + path);
    }
    return parseSettings(text.str(), path);
}

std::optional<unsigned> parseFronts(std::string_view value) {
    value = trimmed(value);
    if (value == "all") {
        return kAllFronts;
    }
    if (value == "none") {
        return 0U;
    }
    unsigned fronts = 0;
    while (true) {
        const auto comma = value.find(',');
        const std::string_view name = trimmed(value.substr(0, comma));
        const std::optional<Front> front = frontNamed(name);
        if (!front) {
            return std::nullopt;
        }
        fronts |= static_cast<unsigned>(*front);
        if (comma == std::string_view::npos) {
            return fronts;
        }
        value = value.substr(comma + 1);
    }
}

}  // namespace norvane::server::settings
