#include "server/settings/settings_keys.h"

#include <algorithm>
#include <iterator>

namespace norvane::server::settings {

namespace {

constexpr Places kTop = static_cast<Places>(Place::Top);
constexpr Places kScanner = static_cast<Places>(Place::Scanner);
constexpr Places kEverywhere = kTop | kScanner;

// DNS-SD service names hold at most 63 bytes, and TXT entries 255 with their key.
constexpr std::size_t kLongestTitle = 63;
constexpr std::size_t kLongestLocation = 200;

// The documentation's table is made from these rows, and a test holds it to them.
constexpr SettingsKey kKeys[] = {
    {"allow", kTop, ValueForm::Option,
     "addresses and networks, separated by commas and/or blanks, or `any`",
     "the clients served (default: loopback, private and link-local addresses)"},
    {"listen", kTop, ValueForm::Option, "local IPv4 or IPv6 addresses, commas and/or blanks",
     "the addresses the Norvane and eSCL ports are bound on (default: every address)"},
    {"port", kTop, ValueForm::Option, "a port number; 0 picks a free one",
     "the Norvane port (default 8900)"},
    {"escl-port", kTop, ValueForm::Option, "a port number; 0 turns eSCL off",
     "the eSCL base port; each scanner also on the ports after it (default 8910)"},
    {"escl-tls-cert", kTop, ValueForm::Option, "a file (PEM)",
     "the administrator's certificate for HTTPS, with `escl-tls-key`"},
    {"escl-tls-key", kTop, ValueForm::Option, "a file (PEM)", "the private key of `escl-tls-cert`"},
    {"no-escl-tls", kTop, ValueForm::Option, "alone on its line", "eSCL over plain HTTP only"},
    {"no-announce", kTop, ValueForm::Option, "alone on its line",
     "no announcement on the local network"},
    {"log", kTop, ValueForm::Option, "1 or 0", "the activity log on or off (default 0)"},
    {"trace", kTop, ValueForm::Option, "alone on its line",
     "state changes and device probes on standard error"},
    {"read-timeout", kTop, ValueForm::Option, "seconds",
     "for each item a client sends (default 60)"},
    {"page-timeout", kTop, ValueForm::Option, "seconds",
     "for the next page of a flatbed document (default 1800)"},
    {"send-timeout", kTop, ValueForm::Option, "seconds",
     "for a send that makes no progress (default 60)"},
    {"stop-timeout", kTop, ValueForm::Option, "seconds",
     "for the connection in service to end when the server stops (default 5)"},
    {"escl-job-timeout", kTop, ValueForm::Option, "seconds",
     "for an eSCL client to ask for the first page of its job (default 10)"},
    {"http-host", kTop, ValueForm::Option, "host names or addresses, commas and/or blanks",
     "further names the eSCL and web ports answer to (default: only the server's addresses and "
     "its own names)"},
    {"web-storage", kTop, ValueForm::Option, "megabytes",
     "what the web page's pages may take on disk (default: a quarter of the space free at "
     "start)"},
    {"web-storage-per-address", kTop, ValueForm::Option, "megabytes",
     "what the pages of the browsers of one address may take (default: a quarter of "
     "`web-storage`)"},
    {"title", kScanner, ValueForm::Text, "text, at most 63 bytes",
     "the scanner's name in eSCL (the DNS-SD service), on the web page and in the Norvane list",
     kLongestTitle},
    {"location", kScanner, ValueForm::Text, "text, at most 200 bytes",
     "where the scanner stands: DNS-SD `note`, the web page, the status page", kLongestLocation},
    {"hide", kScanner, ValueForm::Fronts,
     "`escl`, `web`, `norvane` (comma-separated), `all` or `none`",
     "the fronts that do not offer the scanner, and refuse a job on it by name"},
    {"sane.OPTION", kScanner, ValueForm::DeviceValue,
     "a value of the device's option OPTION (`scanimage -A`)",
     "set on every job of the scanner, on every front, over the job's own value"},
    {"searchable", kEverywhere, ValueForm::Choice, "`yes` or `no`",
     "PDF documents of the scanner get a text layer, so that they can be searched, on every "
     "front (default `no`); only where recognition data is installed",
     0, "yes|no"},
    {"language", kEverywhere, ValueForm::Choice, "`auto`, `eng`, `rus` or `eng+rus`",
     "the language of the text recognised; `auto` chooses it page by page from the script, among "
     "the languages installed (default `auto`)",
     0, "auto|eng|rus|eng+rus"},
    {"straighten", kEverywhere, ValueForm::Choice, "`yes` or `no`",
     "pages skewed by 0.5 to 15 degrees are turned level before they are stored (default `no`)", 0,
     "yes|no"},
    {"crop", kEverywhere, ValueForm::Choice, "`yes` or `no`",
     "pages are cut to the sheet where it lies on a dark backing (default `no`)", 0, "yes|no"},
    {"orient", kEverywhere, ValueForm::Choice, "`yes` or `no`",
     "pages scanned upside down or sideways are turned upright, told by their script (default "
     "`no`); only where script detection data is installed",
     0, "yes|no"},
};

constexpr SectionKind kSections[] = {
    {"scanner", Place::Scanner,
     "one scanner by its SANE name (`scanimage -L`), or every scanner of a make and model as "
     "eSCL shows them"},
};

}  // namespace

std::string_view SettingsKey::prefix() const {
    const auto dot = name.find('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(0, dot + 1);
}

std::span<const SettingsKey> settingsKeys() {
    return kKeys;
}

std::span<const SectionKind> sectionKinds() {
    return kSections;
}

bool SettingsKey::offers(std::string_view value) const {
    std::string_view rest = choices;
    while (!rest.empty()) {
        const auto bar = rest.find('|');
        if (rest.substr(0, bar) == value) {
            return true;
        }
        rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
    }
    return false;
}

const SettingsKey* findSettingsKey(std::string_view name) {
    const auto found = std::find_if(std::begin(kKeys), std::end(kKeys), [name](const auto& key) {
        const std::string_view prefix = key.prefix();
        return prefix.empty() ? key.name == name
                              : name.size() > prefix.size() && name.starts_with(prefix);
    });
    return found == std::end(kKeys) ? nullptr : &*found;
}

const SectionKind* findSectionKind(std::string_view kind) {
    const auto found = std::find_if(std::begin(kSections), std::end(kSections),
                                    [kind](const auto& section) { return section.kind == kind; });
    return found == std::end(kSections) ? nullptr : &*found;
}

std::string placeName(Place place) {
    for (const SectionKind& section : kSections) {
        if (section.place == place) {
            return "[" + std::string(section.kind) + " NAME]";
        }
    }
    return "top";
}

}  // namespace norvane::server::settings
