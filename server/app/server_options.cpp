#include "server/app/server_options.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <functional>
#include <map>

#include "common/address_allow_list.h"

namespace norvane::server {

namespace {

std::optional<std::uint16_t> parsePort(const std::string& text) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

// Seconds, fractions allowed, more than zero and at most a day.
std::optional<std::chrono::milliseconds> parseSeconds(const std::string& text) {
    double seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(seconds) ||
        seconds <= 0 || seconds > 86400) {
        return std::nullopt;
    }
    return std::chrono::milliseconds(std::max<long long>(1, std::llround(seconds * 1000)));
}

using Setter = std::function<bool(ServerOptions&, const std::string&)>;

Setter limit(std::chrono::milliseconds ConnectionLimits::*field) {
    return [field](ServerOptions& options, const std::string& text) {
        const auto value = parseSeconds(text);
        if (value) {
            options.limits.*field = *value;
        }
        return value.has_value();
    };
}

const std::map<std::string, Setter>& optionsWithValues() {
    static const std::map<std::string, Setter> options{
        {"--port",
         [](ServerOptions& options, const std::string& text) {
             const auto port = parsePort(text);
             if (port) {
                 options.port = *port;
             }
             return port.has_value();
         }},
        {"--escl-port",
         [](ServerOptions& options, const std::string& text) {
             const auto port = parsePort(text);
             if (port) {
                 options.esclPort = *port;
             }
             return port.has_value();
         }},
        {"--escl-tls-cert",
         [](ServerOptions& options, const std::string& text) {
             options.esclTlsCertificate = text;
             return !text.empty();
         }},
        {"--escl-tls-key",
         [](ServerOptions& options, const std::string& text) {
             options.esclTlsKey = text;
             return !text.empty();
         }},
        {"--allow",
         [](ServerOptions& options, const std::string& text) {
             std::string ignored;
             if (!AddressAllowList::parse(text, ignored)) {
                 return false;
             }
             options.allowedClients = text;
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

}  // namespace

std::optional<ServerOptions> parseServerOptions(const std::vector<std::string>& arguments,
                                                std::string& error) {
    ServerOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--headless") {
            options.headless = true;
            continue;
        }
        if (argument == "--no-announce") {
            options.announce = false;
            continue;
        }
        if (argument == "--no-escl-tls") {
            options.esclTls = false;
            continue;
        }
        if (argument == "--help" || argument == "-h") {
            options.help = true;
            continue;
        }
        const auto equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        const auto found = optionsWithValues().find(name);
        if (found == optionsWithValues().end()) {
            error = "Unknown argument: " + argument;
            return std::nullopt;
        }
        std::string value;
        if (equals != std::string::npos) {
            value = argument.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
            value = arguments[++i];
        } else {
            error = name + " needs a value";
            return std::nullopt;
        }
        if (!found->second(options, value)) {
            if (name == "--port" || name == "--escl-port") {
                error = "Not a port number: " + value;
            } else if (name == "--escl-tls-cert" || name == "--escl-tls-key") {
                error = name + " needs a file name";
            } else if (name == "--allow") {
                error = "Not a list of addresses and networks: " + value;
            } else {
                error = "Not a number of seconds for " + name + ": " + value;
            }
            return std::nullopt;
        }
    }
    if (options.esclTlsCertificate.empty() != options.esclTlsKey.empty()) {
        error = "--escl-tls-cert and --escl-tls-key go together";
        return std::nullopt;
    }
    return options;
}

std::string serverUsage() {
    return "Usage: NorvaneProSRV [--headless] [--port N] [--escl-port N] [--allow LIST]\n"
           "                     [--escl-tls-cert FILE --escl-tls-key FILE | --no-escl-tls]\n"
           "                     [--no-announce] [time limits]\n"
           "\n"
           "  --headless          run without window or tray; SIGINT or SIGTERM stops the server\n"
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
           "  --allow LIST        serve only these client addresses and networks, separated by\n"
           "                      commas (192.168.1.0/24,fd00::/8,::1); replaces AllowedClients\n"
           "                      of the settings file (default: every client)\n"
           "  --no-announce       do not announce the server on the local network (DNS-SD\n"
           "                      through avahi-daemon, service _norvane._tcp)\n"
           "  --help              show this text\n"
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
