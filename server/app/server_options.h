#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/shell/scan_server.h"

namespace norvane::server {

inline constexpr std::uint16_t kDefaultPort = 8900;
inline constexpr std::uint16_t kDefaultEsclPort = 8910;

// The service's settings file, read by the headless program when it exists.
inline constexpr const char* kServiceSettingsFile = "/etc/norvane/norvane-server.conf";

struct ServerOptions {
    bool headless = false;
    bool help = false;
    bool version = false;
    // Off with --no-announce: the server is not announced on the local network.
    bool announce = true;
    // --trace: state changes of the scanners, eSCL job steps and device probes on standard error.
    bool trace = false;
    std::uint16_t port = kDefaultPort;
    // The eSCL (AirScan) port; 0 serves no eSCL.
    std::uint16_t esclPort = kDefaultEsclPort;
    // HTTPS for eSCL clients on the same ports (off with --no-escl-tls), with the server's own
    // certificate unless --escl-tls-cert and --escl-tls-key name the administrator's files.
    bool esclTls = true;
    std::string esclTlsCertificate;
    std::string esclTlsKey;
    // --listen (repeatable): the local addresses bound, in place of every address.
    std::vector<std::string> listenAddresses;
    // --allow: the client addresses and networks served, in place of the user settings' list.
    std::optional<std::string> allowedClients;
    // --http-host (repeatable): names (or addresses) the HTTP side answers to besides its own.
    std::vector<std::string> httpHosts;
    // --web-storage, --web-storage-per-address: what the web page's pages may take on disk, in
    // megabytes; unset, a share of the free space.
    std::optional<std::uint64_t> webStorage;
    std::optional<std::uint64_t> webStoragePerAddress;
    // --web-user (repeatable): the users the web page asks to log in, each with its password's
    // hash; none: no login.
    std::vector<web::WebUser> webUsers;
    // --log: the activity log switch, in place of the user settings' "Log".
    std::optional<std::int32_t> logSwitch;
    // --config: the settings file read before the command line.
    std::optional<std::string> settingsFile;
    ConnectionLimits limits;
    // The settings file's [scanner] sections; none without a file.
    std::shared_ptr<const settings::ScannerBook> scanners;
    // Its destinations and buttons; none without a file.
    std::shared_ptr<const DeliverySettings> delivery;
    // --button-pause: how often the mapped buttons are read.
    std::chrono::milliseconds buttonPause = buttons::ButtonPoller::kDefaultPause;
};

// Reads --headless, --port N (0 picks a free port), --escl-port N (0 turns eSCL off),
// --escl-tls-cert FILE with --escl-tls-key FILE, --no-escl-tls, --listen ADDRESSES (repeatable;
// one or several, separated by commas or blanks), --allow LIST, --http-host NAMES (as
// --listen), --web-storage MB, --web-storage-per-address MB, --web-user "NAME HASH" (repeatable),
// --log N, --button-pause S,
// --config FILE, --no-announce, --trace, --help, --version, and the time limits in seconds
// (fractions allowed): --read-timeout, --page-timeout, --send-timeout, --stop-timeout,
// --escl-job-timeout. Each option with a value also takes the form --option=value. Returns
// nothing and sets `error` on anything else.
std::optional<ServerOptions> parseServerOptions(const std::vector<std::string>& arguments,
                                                std::string& error);

// The options of a settings file (`name = value` lines with the names of the options above, `name`
// alone for a switch such as no-announce, `#` comments, blank lines, before its first section;
// see server/settings for the whole file) overlaid by those of the command line (whose --listen,
// --http-host and --web-user replace the file's), with the file's [scanner] sections. The file is
// --config's, else
// `defaultFile` when given and present; with a file, the allow-list and the log switch it leaves
// out have their defaults instead of the user settings'. Returns nothing and sets `error` (naming
// the file and line) on a file that cannot be read or a bad line.
std::optional<ServerOptions> loadServerOptions(const std::vector<std::string>& arguments,
                                               const std::optional<std::string>& defaultFile,
                                               std::string& error);

// The options a settings file may set, by their names in the file ("port", "no-announce"); the
// table of keys (server/settings/settings_keys.h) lists the same.
std::vector<std::string> settingsFileOptions();

// The text of --help.
std::string serverUsage();

}  // namespace norvane::server
