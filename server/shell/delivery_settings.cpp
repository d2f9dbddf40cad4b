/*
 * Turns the parsed settings file into the destinations and buttons the server works with, and
 * stops at the first fault with the place where it stands. `readDeliverySettings` goes over the
 * sections twice: first it builds the destinations, then it checks the buttons and the scanners'
 * archives against them, so a button may stand above its destination in the file. SectionValues
 * gives both passes a section's values by key and words the errors. The values' form is taken as
 * checked by the parser, so the conversions here have no error path of their own.
 */
#include "server/shell/delivery_settings.h"

#include <algorithm>
#include <map>

#include "server/settings/scanner_settings.h"

namespace norvane::server {

namespace {

using delivery::DestinationKind;
using delivery::FileFormat;
using delivery::MailSecurity;
using settings::SettingsError;
using settings::SettingsFile;
using settings::SettingsSection;

constexpr std::uint64_t kMegabyte = 1024 * 1024;

// A section's values by key (the parser let each key stand once, with a value of its form), and
// where each stands.
class SectionValues {
  public:
    // Keeps references to the file and the section and pointers to its entries, so both must
    // outlive this object and stay unchanged meanwhile.
    SectionValues(const SettingsFile& file, const SettingsSection& section)
        : file_(file), section_(section) {
        for (const settings::SettingsEntry& entry : section.entries) {
            entries_[entry.key] = &entry;
        }
    }

    // The pointer leads into the parsed file, not to a copy; null means that the key is not set,
    // which callers use to tell a missing key from a given one.
    const std::string* find(const std::string& key) const {
        const auto found = entries_.find(key);
        return found == entries_.end() ? nullptr : &*found->second->value;
    }
    std::string get(const std::string& key, const std::string& otherwise = {}) const {
        const std::string* value = find(key);
        return value != nullptr ? *value : otherwise;
    }
    long long number(const std::string& key, long long otherwise) const {
        const std::string* value = find(key);
        // Dereferenced without a check: this relies on the parser having refused a value that is
        // no whole number. A key read through here must have that form in the parser too.
        return value != nullptr ? settings::parseWholeNumbers(*value, 0, INT64_MAX)->front()
                                : otherwise;
    }
    // "PATH:LINE" of the key, or of the section's header where it is not set.
    std::string where(const std::string& key = {}) const {
        const auto found = entries_.find(key);
        return file_.where(found == entries_.end() ? section_.line : found->second->line);
    }
    // Does not return, so callers need no return statement after it.
    [[noreturn]] void fail(const std::string& key, const std::string& why) const {
        throw SettingsError(where(key) + ": " + why);
    }
    std::string header() const { return "[" + section_.kind + " " + section_.name + "]"; }
    void require(const std::string& key) const {
        if (find(key) == nullptr) {
            fail({}, header() + " needs `" + key + "`");
        }
    }

  private:
    const SettingsFile& file_;
    const SettingsSection& section_;
    std::map<std::string, const settings::SettingsEntry*> entries_;
};

// The mapping has no error case: a word outside the table gives Command. A new kind therefore
// needs its row here, or it is silently run as a command.
DestinationKind kindNamed(const std::string& word) {
    const std::pair<const char*, DestinationKind> kinds[] = {
        {"folder", DestinationKind::Folder},
        {"paperless", DestinationKind::Paperless},
        {"paperless-folder", DestinationKind::PaperlessFolder},
        {"mail", DestinationKind::Mail},
    };
    for (const auto& [name, kind] : kinds) {
        if (word == name) {
            return kind;
        }
    }
    return DestinationKind::Command;
}

// PDF is both the meaning of `pdf` and the fallback for a word not named here.
FileFormat formatNamed(const std::string& word) {
    if (word == "jpeg") {
        return FileFormat::Jpeg;
    }
    if (word == "png") {
        return FileFormat::Png;
    }
    if (word == "tiff") {
        return FileFormat::Tiff;
    }
    return FileFormat::Pdf;
}

// Words other than `tls` and `none` give StartTls, so an unknown word does not turn encryption
// off.
MailSecurity securityNamed(const std::string& word) {
    if (word == "tls") {
        return MailSecurity::Tls;
    }
    return word == "none" ? MailSecurity::None : MailSecurity::StartTls;
}

// Splits at commas, trims blanks and tabs and drops empty items. "ann, ,bob" has 9 characters: the
// items are "ann", a blank that is dropped, and "bob", whose end is taken as 9; `from` then
// becomes 10 and the loop ends.
std::vector<std::string> commaList(const std::string& text) {
    std::vector<std::string> items;
    std::size_t from = 0;
    while (from <= text.size()) {
        const std::size_t comma = std::min(text.find(',', from), text.size());
        std::string item = text.substr(from, comma - from);
        // For an item of blanks alone the search gives npos, which erases the whole item; the next
        // line then gets npos + 1, which is 0, and erases from the start of an empty string.
        item.erase(0, item.find_first_not_of(" \t"));
        item.erase(item.find_last_not_of(" \t") + 1);
        if (!item.empty()) {
            items.push_back(std::move(item));
        }
        from = comma + 1;
    }
    return items;
}

// Fills a Destination from the section and lets `prepareDestination` judge it as a whole. What is
// left out keeps the default of the Destination type where one is passed on below (name pattern,
// subject, time limit, spool limit) and is otherwise empty or the word given here.
delivery::ReadyDestination destinationOf(const SectionValues& values, const std::string& name) {
    values.require("kind");
    delivery::Destination destination;
    destination.name = name;
    destination.kind = kindNamed(values.get("kind"));
    destination.format = formatNamed(values.get("format", "pdf"));
    destination.searchable = values.get("searchable", "no") == "yes";
    // Checked here rather than left to a later step, so that the error points at the `searchable`
    // line. As the format defaults to PDF, `searchable = yes` alone is enough.
    if (destination.searchable && destination.format != FileFormat::Pdf) {
        values.fail("searchable", "a text layer needs `format = pdf` in " + values.header());
    }
    destination.namePattern = values.get("name", destination.namePattern);
    destination.path = values.get("path");
    destination.url = values.get("url");
    destination.tokenFile = values.get("token-file");
    if (const std::string* tags = values.find("tags")) {
        const auto numbers = settings::parseWholeNumbers(*tags, 1, INT64_MAX);
        destination.tags.assign(numbers->begin(), numbers->end());
    }
    // Set only when the key is there, so that "not given" stays apart from a number; the 0 passed
    // as the fallback is not used.
    if (values.find("correspondent") != nullptr) {
        destination.correspondent = values.number("correspondent", 0);
    }
    if (values.find("document-type") != nullptr) {
        destination.documentType = values.number("document-type", 0);
    }
    destination.server = values.get("server");
    destination.security = securityNamed(values.get("security", "starttls"));
    destination.login = values.get("login");
    destination.passwordFile = values.get("password-file");
    destination.from = values.get("from");
    destination.to = commaList(values.get("to"));
    destination.subject = values.get("subject", destination.subject);
    if (const std::string* command = values.find("command")) {
        destination.command = *settings::splitArguments(*command);
    }
    destination.timeLimit = std::chrono::seconds(values.number(
        "time-limit",
        std::chrono::duration_cast<std::chrono::seconds>(destination.timeLimit).count()));
    // The setting counts megabytes and the field bytes: 500 becomes 500 * 1048576 = 524288000. The
    // default makes the same trip, so one that is no whole number of megabytes would be rounded
    // down.
    destination.spoolLimitBytes =
        static_cast<std::uint64_t>(values.number(
            "spool-limit", static_cast<long long>(destination.spoolLimitBytes / kMegabyte))) *
        kMegabyte;
    try {
        return delivery::prepareDestination(destination);
    } catch (const delivery::DestinationError& error) {
        // The error names the setting at fault, which gives it the line of that key, or of the
        // section's header when the key is not set.
        values.fail(error.setting(), error.what());
    }
}

// Reads the button's section but does not look its destination up; `readDeliverySettings` does so
// right after the call.
buttons::ButtonMapping buttonOf(const SectionValues& values, const std::string& name) {
    for (const char* key : {"scanner", "sensor", "destination"}) {
        values.require(key);
    }
    buttons::ButtonMapping mapping;
    mapping.name = name;
    mapping.scanner = values.get("scanner");
    mapping.sensor = values.get("sensor");
    // A button without `value` is left as it is, which makes it differ from one that gives a value
    // for the same sensor.
    if (const std::string* value = values.find("value")) {
        mapping.value = *value;
    }
    buttons::ButtonPreset& preset = mapping.preset;
    preset.destination = values.get("destination");
    preset.source = values.get("source");
    preset.mode = values.get("mode");
    // 0 stands for a resolution that was not given.
    preset.resolution = static_cast<int>(values.number("resolution", 0));
    preset.format = values.get("format");
    preset.duplex = values.get("duplex", "no") == "yes";
    // Only an explicit flatbed is refused: with `source` left out, duplex passes here.
    if (preset.duplex && preset.source == "flatbed") {
        values.fail("duplex", "a flatbed scans one side: `duplex = yes` needs `source = feeder`");
    }
    return mapping;
}

}  // namespace

// Compares names exactly, letter case included, while the check for duplicates compares folded
// names. The pointer leads into the vector and is good only until the vector changes.
const delivery::ReadyDestination* DeliverySettings::destination(const std::string& name) const {
    const auto found = std::find_if(destinations.begin(), destinations.end(),
                                    [&](const auto& d) { return d.settings.name == name; });
    return found == destinations.end() ? nullptr : &*found;
}

DeliverySettings readDeliverySettings(const SettingsFile& file) {
    DeliverySettings read;
    // Where each name was first given, by the name as it is compared.
    std::map<std::string, std::string> destinationAt;
    for (const SettingsSection& section : file.sections) {
        if (section.kind != "destination") {
            continue;
        }
        const SectionValues values(file, section);
        const std::string folded = settings::foldedName(section.name);
        // The earlier place is kept as text, so the error can name both: its own line in front,
        // the first section's in the message.
        if (const auto earlier = destinationAt.find(folded); earlier != destinationAt.end()) {
            values.fail(
                {}, values.header() + " names the destination of " + earlier->second + " again");
        }
        destinationAt[folded] = values.where();
        read.destinations.push_back(destinationOf(values, section.name));
    }
    // Checks that the key's value names a destination read in the first pass, and lists the known
    // ones when it does not.
    const auto named = [&](const SectionValues& values, const std::string& key) {
        const std::string name = values.get(key);
        if (read.destination(name) == nullptr) {
            std::string known;
            for (const auto& destination : read.destinations) {
                known += (known.empty() ? "" : ", ") + destination.settings.name;
            }
            values.fail(key, "no [destination " + name + "] in the file (its destinations: " +
                                 (known.empty() ? "none" : known) + ")");
        }
    };
    for (const SettingsSection& section : file.sections) {
        const SectionValues values(file, section);
        if (section.kind == "scanner" && values.find("archive") != nullptr) {
            named(values, "archive");
        }
        if (section.kind != "button") {
            continue;
        }
        buttons::ButtonMapping mapping = buttonOf(values, section.name);
        named(values, "destination");
        // Each button is held against those before it, which covers every pair once. Scanner names
        // are compared folded, sensor and value exactly; two buttons that both leave `value` out
        // count as the same.
        for (const buttons::ButtonMapping& earlier : read.buttons) {
            if (settings::foldedName(earlier.scanner) == settings::foldedName(mapping.scanner) &&
                earlier.sensor == mapping.sensor && earlier.value == mapping.value) {
                values.fail({}, values.header() + " is the button of [button " + earlier.name +
                                    "] again: the same scanner, sensor and value");
            }
            if (earlier.name == mapping.name) {
                values.fail({}, values.header() + " is there twice");
            }
        }
        read.buttons.push_back(std::move(mapping));
    }
    return read;
}

}  // namespace norvane::server
