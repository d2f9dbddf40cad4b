/*
 * Holds the two constant tables that define the settings language, the keys and the kinds of
 * section, with the lookups over them. The parser finds a section's kind and a key's row by name,
 * tests the row's places against where the line stands, and then checks the value by the row's
 * form with its longest, choices or least and most. The spans and pointers handed out refer to
 * these static tables, so they stay valid for the whole run and nobody frees them. placeName and
 * placeNames turn place bits back into words for error messages.
 */
#include "server/settings/settings_keys.h"

#include <algorithm>
#include <iterator>

namespace norvane::server::settings {

namespace {

// The places as plain unsigned bits, since a scoped enum does not convert by itself. A row joins
// them with |: format has kDestination | kButton, 4 | 8 = 12, and standsIn finds both bits in it.
constexpr Places kTop = static_cast<Places>(Place::Top);
// A row with this bit but not kTop is refused before the first section, so title or hide has no
// default for all scanners.
constexpr Places kScanner = static_cast<Places>(Place::Scanner);
// Covers destinations of every kind; the parser does not compare the keys of a section with its
// kind key, so url passes in a folder destination as far as the table goes.
constexpr Places kDestination = static_cast<Places>(Place::Destination);
// Shares with kDestination just the row format; the other button keys are refused in other
// sections.
constexpr Places kButton = static_cast<Places>(Place::Button);
// Despite the name, this is the top and the scanner sections, 1 | 2 = 3, without destinations and
// buttons. A key with it may be set once at the top and again in any scanner section. The row
// searchable adds kDestination to it and gets 7.
constexpr Places kEverywhere = kTop | kScanner;

// DNS-SD service names hold at most 63 bytes, and TXT entries 255 with their key.
constexpr std::size_t kLongestTitle = 63;
// Leaves room in the DNS-SD entry: "note=" and 200 bytes make 205, below the 255 an entry can
// hold.
constexpr std::size_t kLongestLocation = 200;
// Names, addresses and patterns of one line.
constexpr std::size_t kLongestLine = 255;
// For the rows to and url, whose values can outgrow kLongestLine. The parser measures the whole
// value, so the commas and blanks between addresses count as well.
constexpr std::size_t kLongestList = 2048;
// The largest signed 64-bit number, 2^63 - 1. As a row's most it excludes nothing that a 64-bit
// long long can hold; a larger number is already refused when its digits are converted.
constexpr long long kLargestId = 9223372036854775807LL;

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
    {"web-user", kTop, ValueForm::Option,
     "a name, blanks, and its password's hash from `NorvaneProSRV --hash-password`; one line a "
     "user",
     "a user the web page asks to log in (default: none, and no login); eSCL keeps to `allow`"},
    {"button-pause", kTop, ValueForm::Option, "seconds, from 0.25 to 0.5",
     "how often the buttons of a `[button NAME]` are read while their scanner is idle "
     "(default 0.3)"},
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
    {.name = "archive",
     .places = kScanner,
     .form = ValueForm::Text,
     .values = "the name of a `[destination NAME]`",
     .meaning = "gets a copy of every job of the scanner, from every front",
     .longest = kLongestLine},
    {.name = "kind",
     .places = kDestination,
     .form = ValueForm::Choice,
     .values = "`folder`, `paperless`, `paperless-folder`, `mail` or `command`",
     .meaning = "a folder, paperless-ngx by its API or by its consume folder, an e-mail, or a "
                "program given the file",
     .choices = "folder|paperless|paperless-folder|mail|command"},
    {.name = "format",
     .places = kDestination | kButton,
     .form = ValueForm::Choice,
     .values = "`pdf`, `jpeg`, `png` or `tiff`",
     .meaning = "the files' format (default `pdf`; a button's: its destination's)",
     .choices = "pdf|jpeg|png|tiff"},
    {.name = "name",
     .places = kDestination,
     .form = ValueForm::Text,
     .values = "a pattern of the file's name, slashes for folders below the destination",
     .meaning = "the names the files get (default `scan-{yyyy}{mm}{dd}-{HHMMSS}-{n}`, the "
                "format's extension added)",
     .longest = kLongestLine},
    {.name = "path",
     .places = kDestination,
     .form = ValueForm::AbsolutePath,
     .values = "an absolute folder",
     .meaning = "where the files go (`folder`, `paperless-folder`)"},
    {.name = "url",
     .places = kDestination,
     .form = ValueForm::Text,
     .values = "`http://...` or `https://...`",
     .meaning = "paperless-ngx's address (`paperless`)",
     .longest = kLongestList},
    {.name = "token-file",
     .places = kDestination,
     .form = ValueForm::AbsolutePath,
     .values = "a file only root and the service may read",
     .meaning = "the file that holds the API token (`paperless`)"},
    {.name = "tags",
     .places = kDestination,
     .form = ValueForm::Wholes,
     .values = "paperless-ngx's numbers of tags, comma-separated",
     .meaning = "the tags each document gets (`paperless`)",
     .least = 1,
     .most = kLargestId},
    {.name = "correspondent",
     .places = kDestination,
     .form = ValueForm::Whole,
     .values = "paperless-ngx's number of a correspondent",
     .meaning = "the correspondent of each document (`paperless`)",
     .least = 1,
     .most = kLargestId},
    {.name = "document-type",
     .places = kDestination,
     .form = ValueForm::Whole,
     .values = "paperless-ngx's number of a document type",
     .meaning = "the type of each document (`paperless`)",
     .least = 1,
     .most = kLargestId},
    {.name = "server",
     .places = kDestination,
     .form = ValueForm::Text,
     .values = "a host name or address, `:PORT` after it where needed",
     .meaning = "the SMTP server (`mail`; port 587 for `starttls`, 465 for `tls`, 25 for `none`)",
     .longest = kLongestLine},
    {.name = "security",
     .places = kDestination,
     .form = ValueForm::Choice,
     .values = "`starttls`, `tls` or `none`",
     .meaning = "how the connection is protected (`mail`; default `starttls`)",
     .choices = "starttls|tls|none"},
    {.name = "login",
     .places = kDestination,
     .form = ValueForm::Text,
     .values = "text",
     .meaning = "the login (`mail`; without it, none)",
     .longest = kLongestLine},
    {.name = "password-file",
     .places = kDestination,
     .form = ValueForm::AbsolutePath,
     .values = "a file only root and the service may read",
     .meaning = "the file that holds the login's password (`mail`)"},
    {.name = "from",
     .places = kDestination,
     .form = ValueForm::Text,
     .values = "an address, or `Name <address>`",
     .meaning = "the sender (`mail`)",
     .longest = kLongestLine},
    {.name = "to",
     .places = kDestination,
     .form = ValueForm::Text,
     .values = "addresses, comma-separated",
     .meaning = "the recipients (`mail`)",
     .longest = kLongestList},
    {.name = "subject",
     .places = kDestination,
     .form = ValueForm::Text,
     .values = "text, with the fields of `name`",
     .meaning = "the subject (`mail`; default `Scan from {scanner}, {yyyy}-{mm}-{dd} {HH}:{MM}`)",
     .longest = kLongestLine},
    {.name = "command",
     .places = kDestination,
     .form = ValueForm::Arguments,
     .values = "an absolute program and its arguments, `\"...\"` around one with blanks",
     .meaning = "run for each file without a shell, `{file}` standing for its path (added last "
                "where no argument holds it)"},
    {.name = "time-limit",
     .places = kDestination,
     .form = ValueForm::Whole,
     .values = "seconds",
     .meaning = "how long the program may run (`command`; default 60)",
     .least = 1,
     .most = 86400},
    {.name = "spool-limit",
     .places = kDestination,
     .form = ValueForm::Whole,
     .values = "megabytes",
     .meaning = "the disk that the files waiting for the destination may take in the state "
                "folder (default 512)",
     .least = 1,
     .most = 1048576},
    {.name = "scanner",
     .places = kButton,
     .form = ValueForm::Text,
     .values = "a scanner's SANE name, maker and model, or title",
     .meaning = "the scanner whose button it is",
     .longest = kLongestLine},
    {.name = "sensor",
     .places = kButton,
     .form = ValueForm::Text,
     .values = "a read-only option of the device (`scanimage -A`)",
     .meaning = "the sensor that shows the button",
     .longest = kLongestLine},
    {.name = "value",
     .places = kButton,
     .form = ValueForm::Text,
     .values = "a value of the sensor",
     .meaning = "the sensor's value that means this button (default: any but `no`, 0, empty or "
                "`none`)",
     .longest = kLongestLine},
    {.name = "destination",
     .places = kButton,
     .form = ValueForm::Text,
     .values = "the name of a `[destination NAME]`",
     .meaning = "where the button's scan goes",
     .longest = kLongestLine},
    {.name = "source",
     .places = kButton,
     .form = ValueForm::Choice,
     .values = "`flatbed` or `feeder`",
     .meaning = "where the paper lies (default: the flatbed, a scanner without one its feeder)",
     .choices = "flatbed|feeder"},
    {.name = "mode",
     .places = kButton,
     .form = ValueForm::Choice,
     .values = "`color`, `gray` or `lineart`",
     .meaning = "the colour mode (default `color`)",
     .choices = "color|gray|lineart"},
    {.name = "resolution",
     .places = kButton,
     .form = ValueForm::Whole,
     .values = "dots per inch",
     .meaning = "the resolution (default 300)",
     .least = 25,
     .most = 4800},
    {.name = "duplex",
     .places = kButton,
     .form = ValueForm::Choice,
     .values = "`yes` or `no`",
     .meaning = "both sides of each sheet, in the feeder (default `no`)",
     .choices = "yes|no"},
    {"searchable", kEverywhere | kDestination, ValueForm::Choice, "`yes` or `no`",
     "PDF documents of the scanner get a text layer, so that they can be searched, on every "
     "front (default `no`); in a destination of `format = pdf`: the scans its buttons send "
     "there get one too; only where recognition data is installed",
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

// Each kind has a Place bit of its own, which links the word after [ to the places of the keys. A
// new kind needs a row here, a new bit in Place and an entry in kPlaces; without the last,
// placeNames would leave it out of the messages. Top has no row, since no header opens it.
constexpr SectionKind kSections[] = {
    {"scanner", Place::Scanner,
     "one scanner by its SANE name (`scanimage -L`), or every scanner of a make and model as "
     "eSCL shows them"},
    {"destination", Place::Destination,
     "a place where scans go: a folder, paperless-ngx, an e-mail, a program"},
    {"button", Place::Button, "a button of a scanner, and the scan it starts"},
};

}  // namespace

// The dot in a row's name is what marks a family, so a single key must not contain one, or other
// names would match it by its beginning.
std::string_view SettingsKey::prefix() const {
    const auto dot = name.find('.');
    // The dot is kept: "sane.OPTION" has it at index 4 and gives the 5 characters "sane.", while
    // "port" gives an empty view. With the dot in the prefix, "sanemode" is not taken for a member
    // of the family.
    return dot == std::string_view::npos ? std::string_view() : name.substr(0, dot + 1);
}

// Gives the rows in table order. Moving a row changes what callers that list the keys show, but
// not how a name is found as long as no two rows match the same name.
std::span<const SettingsKey> settingsKeys() {
    return kKeys;
}

// The parser joins the places of these rows to name the allowed sections when a header is unknown,
// so a new row shows up in that message by itself.
std::span<const SectionKind> sectionKinds() {
    return kSections;
}

// Compares value with each whole word between the bars, case included: for "yes|no", "no" matches,
// but "n", "No" and "yes|no" do not. A Choice row with its choices left empty would refuse every
// value, since the loop would not run.
bool SettingsKey::offers(std::string_view value) const {
    std::string_view rest = choices;
    while (!rest.empty()) {
        const auto bar = rest.find('|');
        // On the last word bar is npos and substr takes all that is left. Whole words are
        // compared, so in "auto|eng|rus|eng+rus" the value "eng+rus" passes over "eng" and "rus"
        // and matches the fourth word.
        if (rest.substr(0, bar) == value) {
            return true;
        }
        // Steps past the bar; after the last word the rest becomes empty, which ends the loop.
        // Adding 1 to npos would wrap to 0 and start again from the same word without end, so that
        // case is split off.
        rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
    }
    return false;
}

// Takes the name as the file writes it, case included. For a member of a family the result is the
// family's row, whose name is still "sane.OPTION", so a caller must keep the written key for
// messages and for the option's own name.
const SettingsKey* findSettingsKey(std::string_view name) {
    // Searches from the first row and stops at the first match, so a second row of the same name
    // would never be reached.
    const auto found = std::find_if(std::begin(kKeys), std::end(kKeys), [name](const auto& key) {
        const std::string_view prefix = key.prefix();
        // A single key must match exactly. A family member must go on after the prefix:
        // "sane.mode" matches, "sane." alone does not. What follows is not judged here; even
        // "sane.OPTION" is found, and the parser then refuses its capitals as an option name.
        return prefix.empty() ? key.name == name
                              : name.size() > prefix.size() && name.starts_with(prefix);
    });
    // Points into the static table. Null means an unknown key, and the caller must test for it
    // before reading places or form.
    return found == std::end(kKeys) ? nullptr : &*found;
}

// The kind alone, without brackets or the section's name. An empty kind, as from "[]", matches no
// row and gives null.
const SectionKind* findSectionKind(std::string_view kind) {
    const auto found = std::find_if(std::begin(kSections), std::end(kSections),
                                    [kind](const auto& section) { return section.kind == kind; });
    return found == std::end(kSections) ? nullptr : &*found;
}

// Expects one place, not a joined mask, because it compares for equality: Place::Button gives
// "[button NAME]". The bracket form comes from the section table, so messages follow a renamed
// kind.
std::string placeName(Place place) {
    for (const SectionKind& section : kSections) {
        if (section.place == place) {
            return "[" + std::string(section.kind) + " NAME]";
        }
    }
    // Reached by Top, which has no row in the section table; a place added without a row there
    // would be called "top" as well.
    return "top";
}

// Joins the names of the bits set in places. The parser puts the result into messages that tell
// where a key belongs.
std::string placeNames(Places places) {
    std::string names;
    // The order is that of kPlaces, however the row joined its bits: 12 gives "[destination NAME],
    // [button NAME]" and 7 gives "top, [scanner NAME], [destination NAME]".
    for (const Place place : kPlaces) {
        if (standsIn(places, place)) {
            // The comma goes before each name but the first, which is known by names still being
            // empty, so none is left at the end.
            names += (names.empty() ? "" : ", ") + placeName(place);
        }
    }
    // Empty when no known bit is set.
    return names;
}

}  // namespace norvane::server::settings
