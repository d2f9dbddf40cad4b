/*
 * Turns settings text into a SettingsFile line by line, checking it on the way against the tables
 * of settings_keys. readSettingsFile loads the bytes; parseSettings cuts them at newlines and
 * hands each line with its number to Parser, whose state is the file built so far, its last
 * section being the open one. The first line that breaks a rule throws SettingsError, so nothing
 * half checked is returned. The value parsers at the end serve checkValue as tests only: entries
 * keep the text, and code that needs the numbers or arguments has to parse it again.
 */
#include "server/settings/settings_file.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <sstream>

#include "server/settings/scanner_settings.h"
#include "server/settings/settings_keys.h"

namespace norvane::server::settings {

namespace {

// The carriage return is in the set because files are read as binary, so a line ended by CR LF
// still carries its CR here. The result is a view into the caller's text and lives no longer than
// it.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    // Text of blanks alone: going on with npos as the start would make substr throw
    // std::out_of_range.
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// SANE's option names: lower-case letters, digits and dashes, beginning with a letter.
bool isSaneOptionName(std::string_view name) {
    // The test for empty comes first because front() on an empty view is undefined.
    return !name.empty() && name.front() >= 'a' && name.front() <= 'z' &&
           std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
           });
}

// The cast matters: std::iscntrl is undefined for a negative char, which bytes above 127 can be. A
// tab inside the text counts as a control character; tabs at its ends were trimmed before.
bool hasControlCharacters(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return std::iscntrl(static_cast<unsigned char>(c)) != 0; });
}

std::string quoted(std::string_view text) {
    return "`" + std::string(text) + "`";
}

// Every kind of section, as the documentation names them.
Places allSections() {
    // Top has no row among the section kinds, so its bit stays out: 2 | 4 | 8 = 14.
    Places places = 0;
    for (const SectionKind& kind : sectionKinds()) {
        places |= static_cast<Places>(kind.place);
    }
    return places;
}

class Parser {
  public:
    explicit Parser(std::string path) { file_.path = std::move(path); }

    void line(int number, std::string_view text) {
        // Set before anything can fail, since fail() and the stored sections and entries take the
        // line number from here.
        number_ = number;
        text = trimmed(text);
        // Only a # that begins the line makes a comment; in "title = A # B" the value is "A # B".
        if (text.empty() || text.front() == '#') {
            return;
        }
        if (text.front() == '[') {
            section(text);
        } else {
            entry(text);
        }
    }

    // Moves the result out, so the parser is not to be used after this call.
    SettingsFile take() { return std::move(file_); }

  private:
    // Callers count on this not returning: entry() goes on to use the key it looked up without
    // testing for null again.
    [[noreturn]] void fail(const std::string& what) const {
        throw SettingsError(file_.where(number_) + ": " + what);
    }

    void section(std::string_view text) {
        // A lone "[" fails here as well, so the text holds at least two characters below and
        // size() - 2 cannot wrap around.
        if (text.back() != ']') {
            fail("a section begins with [ and ends with ]: " + std::string(text));
        }
        const std::string_view inside = trimmed(text.substr(1, text.size() - 2));
        // The first blank ends the kind and the rest is the name, blanks included: "[scanner
        // Front Desk]" gives "scanner" and "Front Desk". For "[]" the kind is empty and is refused
        // as unknown.
        const auto blank = inside.find_first_of(" \t");
        const std::string_view kind = inside.substr(0, blank);
        const std::string_view name =
            blank == std::string_view::npos ? std::string_view() : trimmed(inside.substr(blank));
        if (findSectionKind(kind) == nullptr) {
            fail("not a kind of section: [" + std::string(inside) + "] (sections are " +
                 placeNames(allSections()) + ")");
        }
        if (name.empty()) {
            fail("[" + std::string(kind) + "] needs a name: [" + std::string(kind) + " NAME]");
        }
        // Opens the section: entries go to the last one until another header comes. The strings
        // are copies, because the views point into text that the result outlives.
        file_.sections.push_back({std::string(kind), std::string(name), number_, {}});
    }

    void entry(std::string_view text) {
        // The first = divides the line, so a value may hold more of them. Without one, substr(0,
        // npos) makes the whole line the key and the value stays unset, which keeps a switch apart
        // from "key =" with an empty value.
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
        // No section yet means the line stands at the top.
        if (file_.sections.empty()) {
            if (!standsIn(found->places, Place::Top)) {
                fail(quoted(key) + " belongs in a " + placeNames(found->places) + " section");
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
        // The pointer cannot be null: section() stores a kind only after finding it in the table.
        const SectionKind& kind = *findSectionKind(section.kind);
        if (!standsIn(found->places, kind.place)) {
            fail(quoted(key) + " is not a setting of a " + placeName(kind.place) + " section: " +
                 (standsIn(found->places, Place::Top)
                      ? std::string("server options stand before the first section")
                      : "it belongs in a " + placeNames(found->places) + " section"));
        }
        notTwice(section.entries, key, "in [" + section.kind + " " + section.name + "]");
        checkValue(*found, key, value);
        section.entries.push_back({key, value, number_});
    }

    // Compares the full key as written, not its table row, so "sane.mode" and "sane.resolution"
    // may stand together although both belong to the row "sane.OPTION". The scan covers just the
    // list given: a key may be set at the top and again in a section.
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
        // A key alone and a key with nothing after its = are refused alike. The cases below rely
        // on this when they call front() or look at the content.
        if (!value || value->empty()) {
            fail(quoted(key) + " needs a value: " + std::string(found.values));
        }
        switch (found.form) {
            // The limit counts bytes, not letters: a title of 63 bytes holds 31 two-byte UTF-8
            // letters. A Text row that leaves longest at 0 would refuse every value.
            case ValueForm::Text:
                if (hasControlCharacters(*value) || value->size() > found.longest) {
                    fail("not a value of " + quoted(key) + ": " + std::string(found.values));
                }
                break;
            // Tests whether there is a result, not its bits: "none" gives 0 and is a good value.
            case ValueForm::Fronts:
                if (!parseFronts(*value)) {
                    fail("not a value of " + quoted(key) + ": " + *value + " (" +
                         std::string(found.values) + ")");
                }
                break;
            // Checks the key, not the value: "sane.mode" loses the 5 characters of "sane." and
            // "mode" is tested.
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
            // parseWholeNumbers accepts lists, so the count is tested too; otherwise "300,600"
            // would pass as one number.
            case ValueForm::Whole:
                if (const auto numbers = parseWholeNumbers(*value, found.least, found.most);
                    !numbers || numbers->size() != 1) {
                    fail("not a value of " + quoted(key) + ": " + *value +
                         " (a whole number from " + std::to_string(found.least) + " to " +
                         std::to_string(found.most) + ")");
                }
                break;
            case ValueForm::Wholes:
                if (!parseWholeNumbers(*value, found.least, found.most)) {
                    fail("not a value of " + quoted(key) + ": " + *value + " (" +
                         std::string(found.values) + ")");
                }
                break;
            case ValueForm::AbsolutePath:
                if (value->front() != '/' || hasControlCharacters(*value)) {
                    fail("not a value of " + quoted(key) + ": " + *value + " (" +
                         std::string(found.values) + ", beginning with /)");
                }
                break;
            case ValueForm::Arguments:
                if (hasControlCharacters(*value) || !splitArguments(*value)) {
                    fail("not a value of " + quoted(key) + ": " + *value +
                         " (a quote is not closed)");
                }
                break;
            case ValueForm::Option:
                break;
        }
    }

    SettingsFile file_;
    // Counts from 1; 0 until the first line is given.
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
    // An empty file inserts nothing, which sets the fail bit of text, not of file; it then parses
    // as settings with no lines.
    text << file.rdbuf();
    if (file.bad()) {
        throw SettingsError("Cannot read the settings file " + path);
    }
    // The string is a temporary that lives until parseSettings returns; the result holds copies,
    // no views into it.
    return parseSettings(text.str(), path);
}

std::optional<std::vector<long long>> parseWholeNumbers(std::string_view text, long long least,
                                                        long long most) {
    std::vector<long long> numbers;
    while (true) {
        const auto comma = text.find(',');
        const std::string_view item = trimmed(text.substr(0, comma));
        long long number = 0;
        // from_chars takes a minus sign but no plus sign or leading blank, and reports a number
        // too large for long long as an error. Comparing end with the item's end refuses "12x",
        // where it stops after 12.
        const auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), number);
        if (item.empty() || error != std::errc{} || end != item.data() + item.size() ||
            number < least || number > most) {
            return std::nullopt;
        }
        numbers.push_back(number);
        if (comma == std::string_view::npos) {
            return numbers;
        }
        // After a trailing comma the text is empty and the loop runs once more, so "1," is refused
        // for its empty last item.
        text = text.substr(comma + 1);
    }
}

std::optional<std::vector<std::string>> splitArguments(std::string_view text) {
    std::vector<std::string> arguments;
    std::size_t at = 0;
    while (true) {
        at = text.find_first_not_of(" \t", at);
        if (at == std::string_view::npos) {
            break;
        }
        std::string argument;
        // Builds one argument from plain and quoted pieces until a blank outside quotes, so a"b
        // c"d becomes the single argument ab cd, and "" alone gives an empty argument.
        while (at < text.size() && text[at] != ' ' && text[at] != '\t') {
            const char c = text[at];
            if (c != '"' && c != '\'') {
                argument += c;
                ++at;
                continue;
            }
            // Only the same kind of quote closes, so "it's" in double quotes keeps its apostrophe.
            const auto close = text.find(c, at + 1);
            if (close == std::string_view::npos) {
                return std::nullopt;
            }
            argument.append(text.substr(at + 1, close - at - 1));
            at = close + 1;
        }
        arguments.push_back(std::move(argument));
    }
    if (arguments.empty()) {
        return std::nullopt;
    }
    return arguments;
}

std::optional<unsigned> parseFronts(std::string_view value) {
    value = trimmed(value);
    if (value == "all") {
        return kAllFronts;
    }
    if (value == "none") {
        // A set optional holding no bits, which callers must tell apart from nullopt, the answer
        // for an unknown name.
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
        // Bits are joined with OR, so naming a front twice changes nothing.
        fronts |= static_cast<unsigned>(*front);
        if (comma == std::string_view::npos) {
            return fronts;
        }
        value = value.substr(comma + 1);
    }
}

}  // namespace norvane::server::settings
