#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace norvane::server::settings {

// A settings file that cannot be read or holds a line the table of keys refuses; the text names
// the file and line: "/etc/norvane/norvane-server.conf:12: not a setting: colour".
class SettingsError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One `key = value` line, or a key alone (a switch).
struct SettingsEntry {
    std::string key;
    std::optional<std::string> value;
    int line = 0;
};

// A `[KIND NAME]` section with the lines up to the next section.
struct SettingsSection {
    std::string kind;
    std::string name;
    int line = 0;
    std::vector<SettingsEntry> entries;
};

// The settings file as the table of keys lets it stand: every key known and in its place, every
// section of a known kind, the value of every section key in its form, no key twice in a section.
// The server options at the top are left for the options to check.
struct SettingsFile {
    std::string path;
    std::vector<SettingsEntry> top;
    std::vector<SettingsSection> sections;

    // "PATH:LINE", as errors and later checks name a line.
    std::string where(int line) const;
};

// The text's lines: blank lines and lines starting with # are left out, blanks around keys and
// values too. Lines before the first section are the top's. Throws SettingsError naming `path`
// and the line.
SettingsFile parseSettings(std::string_view text, const std::string& path);
// The same of a file; one that cannot be read is a SettingsError too.
SettingsFile readSettingsFile(const std::string& path);

// Whole numbers from `least` to `most`, separated by commas (blanks around them allowed); nothing
// when the text holds anything else.
std::optional<std::vector<long long>> parseWholeNumbers(std::string_view text, long long least,
                                                        long long most);

// A program and its arguments as the settings give them: separated by blanks, an argument that
// holds blanks in double or single quotes (`"/srv/my scans"`), taken as written otherwise (no
// shell, no escapes, no variables). Nothing when a quote is not closed or there is no argument.
std::optional<std::vector<std::string>> splitArguments(std::string_view text);

// The fronts a `hide` value names (escl, web, norvane, comma-separated; all; none), as bits of
// Front (scanner_settings.h); nothing when the value names something else.
std::optional<unsigned> parseFronts(std::string_view value);

}  // namespace norvane::server::settings
