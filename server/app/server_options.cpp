/*
 * Turns command-line arguments and an optional settings file into one ServerOptions, and supplies
 * the help text. Both sources run through the same two tables, one of switches and one of options
 * with a value, so a line of the file is checked and stored exactly as the matching argument would
 * be. loadServerOptions reads the command line first to learn which file to use, fills a fresh set
 * of options from that file, and then applies the command line again on top. Setters only report
 * success or failure; the wording of the error is chosen afterwards from the option's name. After
 * a failure the options may be half filled, and both entry points then return nothing instead of
 * them.
 */
#include "server/app/server_options.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>

#include "common/address_allow_list.h"
#include "common/address_list_text.h"
#include "common/listen_addresses.h"
#include "server/shell/server_settings.h"
#include "server/shell/web_login_setup.h"

namespace norvane::server {

namespace {

// Accepts 0, which has its own meaning for both port options. The range is checked on the wider
// unsigned before the cast, since 65536 cast straight to 16 bits would become 0.
std::optional<std::uint16_t> parsePort(const std::string& text) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use and still reports success, so "8900x"
    // is caught only by comparing `end` with the end of the text. Empty text, a sign or a leading
    // blank fails through `error`.
    if (error != std::errc{} || end != text.data() + text.size() || value > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

// Seconds, fractions allowed, more than zero and at most a day.
std::optional<std::chrono::milliseconds> parseSeconds(const std::string& text) {
    double seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // from_chars also reads "inf" and "nan" as doubles. The isfinite test is needed for "nan"
    // above all, because both range comparisons are false for it and would let it through.
    if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(seconds) ||
        seconds <= 0 || seconds > 86400) {
        return std::nullopt;
    }
    // Rounds to the nearest millisecond but never down to zero: 0.25 gives 250, while 0.0002 would
    // round to 0 and is raised to 1, keeping the promise that the result is more than zero.
    return std::chrono::milliseconds(std::max<long long>(1, std::llround(seconds * 1000)));
}

// Whole megabytes, at least one.
std::optional<std::uint64_t> parseMegabytes(const std::string& text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The upper bound of 2^40 megabytes leaves room for a conversion to bytes: times 2^20 it makes
    // 2^60, which still fits in 64 bits.
    if (error != std::errc{} || end != text.data() + text.size() || value == 0 ||
        value > (std::uint64_t{1} << 40)) {
        return std::nullopt;
    }
    return value;
}

// A host name as a URL carries it, or an IP address (an IPv6 one in brackets or without).
bool hostNameOrAddress(std::string_view text) {
    // Brackets are dropped only as a pair. "[::1]" is checked as "::1", "[::1" fails below because
    // a bracket is not an accepted character, and "[]" fails as empty.
    if (text.starts_with('[') && text.ends_with(']')) {
        text = text.substr(1, text.size() - 2);
    }
    // Looks at characters and length only, not at whether the name or address is well formed. The
    // cast to unsigned char is required, since isalnum is undefined for negative char values.
    return !text.empty() && text.size() < 256 && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' ||
               c == ':';
    });
}

using Setter = std::function<bool(ServerOptions&, const std::string&)>;

// Builds a setter bound to one member of ServerOptions, so that options of the same kind share
// their parsing. Text that is refused leaves the member as it was.
Setter megabytes(std::optional<std::uint64_t> ServerOptions::*field) {
    return [field](ServerOptions& options, const std::string& text) {
        const auto value = parseMegabytes(text);
        if (value) {
            options.*field = *value;
        }
        return value.has_value();
    };
}

// Like megabytes(), but the member pointer leads into the nested ConnectionLimits, so the value is
// written through `options.limits`.
Setter limit(std::chrono::milliseconds ConnectionLimits::*field) {
    return [field](ServerOptions& options, const std::string& text) {
        const auto value = parseSeconds(text);
        if (value) {
            options.limits.*field = *value;
        }
        return value.has_value();
    };
}

// Used for both ports, whose zero therefore passes here; what it means is left to the code that
// reads the field.
Setter port(std::uint16_t ServerOptions::*field) {
    return [field](ServerOptions& options, const std::string& text) {
        const auto value = parsePort(text);
        if (value) {
            options.*field = *value;
        }
        return value.has_value();
    };
}

// Maps the full option name, dashes included, to the setter that checks and stores its value. A
// setter returning false makes applyArguments stop and pick a message by name, so a new option
// that is not a time limit also needs a branch there, or it is reported as a bad number of
// seconds.
const std::map<std::string, Setter>& optionsWithValues() {
    // Built once, at the first call, and shared afterwards. The map keeps its names sorted, which
    // also fixes the order in which settingsFileOptions lists them.
    static const std::map<std::string, Setter> options{
        {"--port", port(&ServerOptions::port)},
        {"--escl-port", port(&ServerOptions::esclPort)},
        {"--escl-tls-cert",
         [](ServerOptions& options, const std::string& text) {
             // Stored before the check, so an empty name does overwrite the field; the false
             // returned then makes the callers discard the whole set of options.
             options.esclTlsCertificate = text;
             return !text.empty();
         }},
        {"--escl-tls-key",
         [](ServerOptions& options, const std::string& text) {
             options.esclTlsKey = text;
             return !text.empty();
         }},
        {"--listen",
         [](ServerOptions& options, const std::string& text) {
             std::string ignored;
             // The parser's message is dropped because a setter has no way to pass it on;
             // applyArguments parses the text once more to obtain it.
             const auto addresses = parseListenAddresses(text, ignored);
             if (!addresses || addresses->empty()) {
                 return false;
             }
             options.listenAddresses.insert(options.listenAddresses.end(), addresses->begin(),
                                            addresses->end());
             return true;
         }},
        {"--allow",
         [](ServerOptions& options, const std::string& text) {
             std::string ignored;
             // Parsed only to validate it: the text itself is what gets stored. Unlike --listen, a
             // repeated --allow replaces the earlier list.
             if (!AddressAllowList::parse(text, ignored)) {
                 return false;
             }
             options.allowedClients = text;
             return true;
         }},
        {"--http-host",
         [](ServerOptions& options, const std::string& text) {
             const std::vector<std::string_view> names = splitAddressList(text);
             if (names.empty() || !std::all_of(names.begin(), names.end(), hostNameOrAddress)) {
                 return false;
             }
             // The names are views into `text`, and the insertion makes strings of them that own
             // their characters, so they outlive the argument. Brackets around an IPv6 address are
             // kept as given.
             options.httpHosts.insert(options.httpHosts.end(), names.begin(), names.end());
             return true;
         }},
        {"--web-storage", megabytes(&ServerOptions::webStorage)},
        {"--web-storage-per-address", megabytes(&ServerOptions::webStoragePerAddress)},
        {"--web-user",
         [](ServerOptions& options, const std::string& text) {
             std::string ignored;
             const auto user = parseWebUser(text, ignored);
             // A name may occur only once among the users gathered so far, whether the hash
             // differs or not. Users taken from a file count too if they are still in the list
             // when the command line is applied.
             if (!user ||
                 std::any_of(options.webUsers.begin(), options.webUsers.end(),
                             [&](const web::WebUser& known) { return known.name == user->name; })) {
                 return false;
             }
             options.webUsers.push_back(*user);
             return true;
         }},
        {"--log",
         [](ServerOptions& options, const std::string& text) {
             std::int32_t value = 0;
             // Takes the whole signed 32-bit range, so negative numbers pass as well; it does not
             // restrict the value to 0 and 1.
             const auto [end, error] =
                 std::from_chars(text.data(), text.data() + text.size(), value);
             if (error != std::errc{} || end != text.data() + text.size()) {
                 return false;
             }
             options.logSwitch = value;
             return true;
         }},
        {"--config",
         [](ServerOptions& options, const std::string& text) {
             options.settingsFile = text;
             return !text.empty();
         }},
        {"--button-pause",
         [](ServerOptions& options, const std::string& text) {
             const auto value = parseSeconds(text);
             // The bounds are compared after parseSeconds has rounded to whole milliseconds, and
             // both bounds themselves are accepted. They belong to ButtonPoller, while the error
             // text and the help text spell them out as numbers, so a change there has to be
             // carried over to both.
             if (!value || *value < buttons::ButtonPoller::kShortestPause ||
                 *value > buttons::ButtonPoller::kLongestPause) {
                 return false;
             }
             options.buttonPause = *value;
             return true;
         }},
        {"--read-timeout", limit(&ConnectionLimits::readTimeout)},
        {"--page-timeout", limit(&ConnectionLimits::pageWait)},
        {"--send-timeout", limit(&ConnectionLimits::sendTimeout)},
        {"--stop-timeout", limit(&ConnectionLimits::stopDeadline)},
        {"--escl-job-timeout", limit(&ConnectionLimits::esclJobTimeout)},
    };
    return options;
}

// An option without a value, and what it sets.
struct Switch {
    const char* name;
    bool ServerOptions::*field;
    // The value stored when the switch is present, which is false for those that turn off
    // something that is on by default.
    bool value;
};
// Matched by the whole argument, so a switch takes no value: "--trace=1" matches nothing here, is
// not found among the options with values either, and ends as an unknown argument.
constexpr Switch kSwitches[] = {
    {"--version", &ServerOptions::version, true},
    {"--headless", &ServerOptions::headless, true},
    {"--no-announce", &ServerOptions::announce, false},
    {"--no-escl-tls", &ServerOptions::esclTls, false},
    {"--trace", &ServerOptions::trace, true},
    {"--help", &ServerOptions::help, true},
    {"-h", &ServerOptions::help, true},
};

// Applies `arguments` to `options`; false with `error` set on the first that is wrong.
bool applyArguments(ServerOptions& options, const std::vector<std::string>& arguments,
                    std::string& error) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const auto named = std::ranges::find_if(
            kSwitches, [&argument](const Switch& option) { return argument == option.name; });
        if (named != std::end(kSwitches)) {
            options.*(named->field) = named->value;
            continue;
        }
        // Splits at the first '=' only, so a value may contain more of them: "--web-user=ann x=y"
        // gives the value "ann x=y". Without an '=', find returns npos and substr yields the whole
        // argument as the name.
        const auto equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        const auto found = optionsWithValues().find(name);
        if (found == optionsWithValues().end()) {
            error = "Unknown argument: " + argument;
            return false;
        }
        std::string value;
        // "--port=" counts as having a value, an empty one for the setter to judge; it does not
        // fall through to the next argument.
        if (equals != std::string::npos) {
            value = argument.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
            // Takes the next argument whatever it looks like and moves past it, so "--port
            // --trace" fails with "Not a port number: --trace" instead of setting the switch.
            value = arguments[++i];
        } else {
            error = name + " needs a value";
            return false;
        }
        if (!found->second(options, value)) {
            if (name == "--port" || name == "--escl-port") {
                error = "Not a port number: " + value;
            } else if (name == "--escl-tls-cert" || name == "--escl-tls-key") {
                error = name + " needs a file name";
            } else if (name == "--listen") {
                // Parses again to tell the two causes of refusal apart: a list that parses can
                // only have been refused for being empty, otherwise the parser's own message is
                // used.
                std::string badAddress;
                error = parseListenAddresses(value, badAddress) ? "--listen needs an address"
                                                                : badAddress;
            } else if (name == "--allow") {
                error = "Not a list of addresses and networks: " + value;
            } else if (name == "--http-host") {
                error = "Not a list of host names or addresses: " + value;
            } else if (name == "--web-storage" || name == "--web-storage-per-address") {
                error = "Not a number of megabytes for " + name + ": " + value;
            } else if (name == "--web-user") {
                std::string why;
                // If the text parses on its own, a name already in the list is the only reason
                // left for the setter to have refused it.
                error = parseWebUser(value, why) ? "The web user is named twice: " + value : why;
            } else if (name == "--log") {
                error = "Not a whole number for --log: " + value;
            } else if (name == "--config") {
                error = "--config needs a file name";
            } else if (name == "--button-pause") {
                error = "Not a number of seconds from 0.25 to 0.5 for --button-pause: " + value;
            } else {
                // Reached by the time limits, the only options without a branch of their own
                // above.
                error = "Not a number of seconds for " + name + ": " + value;
            }
            return false;
        }
    }
    return true;
}

// Options about the program run itself, not about the server, have no place in the file.
bool isProgramOption(const std::string& name) {
    // Compares names with their dashes, so callers must pass them before stripping the prefix.
    return name == "--config" || name == "--help" || name == "-h" || name == "--version" ||
           name == "--headless";
}

// Applies each server option of a settings file as the option of its name, and keeps its
// [scanner] sections.
bool applySettingsFile(ServerOptions& options, const std::string& path, std::string& error) {
    ServerSettings read;
    try {
        // Reading reports problems by exception, while this code reports them through `error` and
        // a false result; the conversion happens here.
        read = readServerSettings(path);
    } catch (const settings::SettingsError& failure) {
        error = failure.what();
        return false;
    }
    for (const settings::SettingsEntry& entry : read.file.top) {
        // The scanners' defaults at the top are the scanner book's.
        const settings::SettingsKey* key = settings::findSettingsKey(entry.key);
        // Only keys known to have another form are passed over. A key missing from the table goes
        // on to applyArguments, which refuses it if it is no option there either.
        if (key != nullptr && key->form != settings::ValueForm::Option) {
            continue;
        }
        std::string argument = "--" + entry.key;
        // "port = 9000" becomes "--port=9000", and a bare "no-announce" becomes "--no-announce".
        // Joining with '=' keeps an entry in a single argument, even when its value contains
        // blanks.
        if (entry.value) {
            argument += "=" + *entry.value;
        }
        // Passed as a list of one, so an option lacking its value fails with "needs a value" and
        // cannot swallow the entry that follows. The options gathered so far are kept between
        // calls, which lets repeated entries such as listen add up.
        if (!applyArguments(options, {argument}, error)) {
            error = read.file.where(entry.line) + ": " + error;
            return false;
        }
    }
    options.scanners = std::move(read.scanners);
    options.delivery = std::move(read.delivery);
    return true;
}

// The administrator's certificate is of no use without its key, nor the key without it.
bool tlsFilesPaired(const ServerOptions& options, std::string& error) {
    // True when exactly one of the two is empty; both given or both left out passes.
    if (options.esclTlsCertificate.empty() != options.esclTlsKey.empty()) {
        error = "--escl-tls-cert and --escl-tls-key go together";
        return false;
    }
    return true;
}

}  // namespace

std::vector<std::string> settingsFileOptions() {
    std::vector<std::string> names;
    for (const Switch& option : kSwitches) {
        if (!isProgramOption(option.name)) {
            // Skips the two dashes to get the name used in the file. This relies on the filter
            // above having removed "-h", the one switch with a single dash.
            names.emplace_back(option.name + 2);
        }
    }
    for (const auto& [name, setter] : optionsWithValues()) {
        if (!isProgramOption(name)) {
            names.push_back(name.substr(2));
        }
    }
    return names;
}

std::optional<ServerOptions> parseServerOptions(const std::vector<std::string>& arguments,
                                                std::string& error) {
    ServerOptions options;
    // The pairing is checked after all arguments are in, so the certificate and the key may come
    // in either order.
    if (!applyArguments(options, arguments, error) || !tlsFilesPaired(options, error)) {
        return std::nullopt;
    }
    return options;
}

std::optional<ServerOptions> loadServerOptions(const std::vector<std::string>& arguments,
                                               const std::optional<std::string>& defaultFile,
                                               std::string& error) {
    // This first pass finds --config and rejects a bad command line before a file is opened. It
    // also checks the certificate and key pair on the command line alone, so a certificate given
    // there cannot be completed by a key from the file.
    const auto fromCommandLine = parseServerOptions(arguments, error);
    if (!fromCommandLine) {
        return std::nullopt;
    }
    std::optional<std::string> file = fromCommandLine->settingsFile;
    // The default file may be absent without an error. A file named with --config takes precedence
    // and is not tested for existence here, so trouble with it shows up when it is read.
    if (!file && defaultFile && std::filesystem::exists(*defaultFile)) {
        file = defaultFile;
    }
    // Help and version return before the file is read, so a faulty file cannot keep them from
    // working. On this path the allow-list and the log switch stay unset unless given as
    // arguments.
    if (!file || fromCommandLine->help || fromCommandLine->version) {
        return fromCommandLine;
    }
    // Starts from the defaults, not from the first pass, because a filled ServerOptions no longer
    // shows which values were given. With "port = 9000" in the file and "--port 8900" as argument,
    // the result must be 8900 although that equals the default; only applying the arguments again
    // after the file achieves this.
    ServerOptions options;
    if (!applySettingsFile(options, *file, error)) {
        return std::nullopt;
    }
    // The command line's addresses and names replace the file's, as its other options do.
    if (!fromCommandLine->listenAddresses.empty()) {
        options.listenAddresses.clear();
    }
    if (!fromCommandLine->httpHosts.empty()) {
        options.httpHosts.clear();
    }
    if (!fromCommandLine->webUsers.empty()) {
        // Without this, a user named both in the file and on the command line would be refused as
        // a duplicate in the second pass, instead of getting the new hash.
        options.webUsers.clear();
    }
    // The arguments passed once already, but the pairing has to be checked again: a file that sets
    // only one of the certificate and the key is caught here.
    if (!applyArguments(options, arguments, error) || !tlsFilesPaired(options, error)) {
        return std::nullopt;
    }
    // The settings file is the only one: what it leaves out has its default, never a value from
    // the user settings of whoever runs the program.
    options.allowedClients = options.allowedClients.value_or("");
    // A value from the file or from --log is kept; only a switch that neither of them set becomes
    // 0.
    options.logSwitch = options.logSwitch.value_or(0);
    return options;
}

// The two ports and the settings file's path are taken from their constants. The other defaults
// and ranges are plain text and must be edited by hand when the values change. --hash-password is
// described here but stands in neither table, so parseServerOptions refuses it as unknown.
std::string serverUsage() {
    return "Usage: NorvaneProSRV [--port N] [--escl-port N] [--listen ADDRESS]...\n"
           "                     [--allow LIST] [--http-host NAME]... [--log N]\n"
           "                     [--web-storage MB] [--web-storage-per-address MB]\n"
           "                     [--web-user \"NAME HASH\"]...\n"
           "                     [--escl-tls-cert FILE --escl-tls-key FILE | --no-escl-tls]\n"
           "                     [--no-announce] [--trace] [--config FILE] [time limits]\n"
           "       NorvaneProSRVTray [--headless] [the same options]\n"
           "       NorvaneProSRV --hash-password\n"
           "\n"
           "  --headless          run without window or tray; SIGINT or SIGTERM stops the server\n"
           "                      (NorvaneProSRV always runs so)\n"
           "  --port N            TCP port to listen on (default " +
           std::to_string(kDefaultPort) +
           "; 0 picks a free one)\n"
           "  --escl-port N       TCP port for eSCL (AirScan) clients: Windows, macOS, iOS,\n"
           "                      Android (Mopria) and SANE's airscan backend (default " +
           std::to_string(kDefaultEsclPort) +
           ";\n"
           "                      0 turns eSCL off). It is the base port: each scanner is also\n"
           "                      served on a port of its own, the base port plus the scanner's\n"
           "                      number (1, 2, ... in the order the server first saw them, kept\n"
           "                      in its state folder), at /eSCL; the base port serves them all\n"
           "                      at /eSCL, /eSCL/2, ... Every port takes HTTPS as well as HTTP\n"
           "  --escl-tls-cert FILE, --escl-tls-key FILE\n"
           "                      the certificate (PEM, its chain may follow) and private key\n"
           "                      for HTTPS; without them the server makes a self-signed one,\n"
           "                      kept in its state folder and made anew before it expires\n"
           "  --no-escl-tls       serve eSCL over plain HTTP only\n"
           "  --listen ADDRESS    listen on this local address only (IPv4 or IPv6, such as\n"
           "                      192.168.1.10 or ::1; several separated by commas or blanks, or\n"
           "                      the option given again), for the Norvane and every eSCL port\n"
           "                      (default: every address)\n"
           "  --allow LIST        serve only these client addresses and networks, separated by\n"
           "                      commas or blanks (192.168.1.0/24, fd00::/8, ::1), or \"any\" "
           "for\n"
           "                      every client; replaces AllowedClients of the user settings\n"
           "                      (default: loopback, private and link-local addresses)\n"
           "  --http-host NAME    a further name (or address) under which eSCL clients and\n"
           "                      browsers reach the server (several separated by commas or\n"
           "                      blanks, or the option given again). Requests for any other\n"
           "                      name are refused; the server's addresses, its host name,\n"
           "                      NAME.local, the name it announces and localhost are always\n"
           "                      served\n"
           "  --web-storage MB    what the web page's pages may take on disk in all (default: a\n"
           "                      quarter of the space free in the temporary folder at start)\n"
           "  --web-storage-per-address MB\n"
           "                      what the pages of the browsers of one address may take\n"
           "                      (default: a quarter of --web-storage's)\n"
           "  --web-user \"NAME HASH\"\n"
           "                      a user the web page asks to log in (repeatable; with none the\n"
           "                      page asks no one), with the hash of the password that\n"
           "                      --hash-password prints. eSCL clients cannot log in: they keep\n"
           "                      to the allowed clients\n"
           "  --hash-password     read a password from standard input (asked twice on a\n"
           "                      terminal) and print its hash for --web-user, then end\n"
           "  --log N             activity log on (1) or off (0); replaces Log of the user\n"
           "                      settings\n"
           "  --config FILE       read the options from FILE first, one \"name = value\" a line,\n"
           "                      then a [scanner NAME] section for each scanner set up, the\n"
           "                      [destination NAME] and [button NAME] sections\n"
           "                      (man NorvaneProSRV, SETTINGS); NorvaneProSRV reads\n"
           "                      " +
           std::string(kServiceSettingsFile) +
           " when present\n"
           "  --button-pause S    how often the buttons of the settings' [button NAME] sections\n"
           "                      are read while their scanner is idle, from 0.25 to 0.5\n"
           "                      (default 0.3)\n"
           "  --no-announce       do not announce the server on the local network (DNS-SD\n"
           "                      through avahi-daemon, service _norvane._tcp)\n"
           "  --trace             write each state change of the scanners, of the scanner\n"
           "                      claim (with who holds it) and of eSCL and web jobs, and\n"
           "                      each device probe, to standard error (the journal under\n"
           "                      systemd)\n"
           "  --help              show this text\n"
           "  --version           show the program's version\n"
           "\n"
           "Time limits, in seconds (fractions allowed):\n"
           "  --read-timeout S    for each item a client sends: greeting, job header, command\n"
           "                      code (default 60)\n"
           "  --page-timeout S    for the next page request of a flatbed document (default 1800)\n"
           "  --send-timeout S    for a send that makes no progress (default 60)\n"
           "  --stop-timeout S    for the connection in service to end when the server stops;\n"
           "                      after it the process ends anyway (default 5)\n"
           "  --escl-job-timeout S  for an eSCL client to ask for the first page of the job it\n"
           "                      created; after it the scanner is free again (default 10)\n";
}

}  // namespace norvane::server
