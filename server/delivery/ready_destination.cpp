/*
 * Checks a configured destination and turns it into the form the senders work with.
 * prepareDestination goes from the settings shared by the kinds (name, name pattern, spool limit)
 * to those of the one kind, and stops at the first fault with a DestinationError that carries the
 * destination's name and the setting at fault. The helpers above it judge single texts and mostly
 * answer with a bool or an empty string; withExtension throws PatternError, which
 * prepareDestination translates. The secret is read only after the checks that stand before it in
 * its case have passed.
 */
#include "server/delivery/ready_destination.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "server/delivery/secret_file.h"

namespace norvane::server::delivery {

namespace {

// Bytes from 0x80 up, as in UTF-8 names, pass; without the cast they would be negative where char
// is signed and would count as below 0x20.
bool hasControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) == 0x7f;
    });
}

std::string lowered(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The pattern's last name with the format's extension: kept where it has it, added where it has
// none; an extension of another image format is a mistake.
std::string withExtension(const std::string& pattern, FileFormat format) {
    const std::size_t slash = pattern.rfind('/');
    const std::size_t dot = pattern.rfind('.');
    // Three cases have no extension to judge: no dot, a last dot that belongs to a folder
    // ("{yyyy}.{mm}/scan"), and a brace after the dot, as in "scan.{n}", where the ending is known
    // only when the field is filled in. All get the format's extension appended.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
        pattern.find_first_of("{}", dot) != std::string::npos) {
        return pattern + std::string(formatExtension(format));
    }
    const std::string extension = lowered(pattern.substr(dot));
    struct Known {
        std::string_view extension;
        FileFormat format;
    };
    static constexpr std::array<Known, 6> kKnown = {{{".pdf", FileFormat::Pdf},
                                                     {".jpg", FileFormat::Jpeg},
                                                     {".jpeg", FileFormat::Jpeg},
                                                     {".png", FileFormat::Png},
                                                     {".tif", FileFormat::Tiff},
                                                     {".tiff", FileFormat::Tiff}}};
    const auto known = std::find_if(kKnown.begin(), kKnown.end(),
                                    [&](const Known& k) { return k.extension == extension; });
    // An ending that is no known image extension is part of the name: "report.v2" keeps its ".v2"
    // and gets the extension after it.
    if (known == kKnown.end()) {
        return pattern + std::string(formatExtension(format));
    }
    // The comparison used the lowered ending, so "scan.JPG" is accepted for Jpeg and returned with
    // its capitals, while for Pdf it is refused.
    if (known->format != format) {
        throw PatternError("The name pattern \"" + pattern + "\" ends in " + extension +
                           ", but the destination's format is " + std::string(formatName(format)));
    }
    return pattern;
}

bool plainAddress(std::string_view address) {
    // There must be exactly one '@', with text on both sides: "a@b" passes, "@b", "a@" and "a@b@c"
    // do not.
    const std::size_t at = address.find('@');
    if (at == std::string_view::npos || at == 0 || at + 1 >= address.size() ||
        address.find('@', at + 1) != std::string_view::npos) {
        return false;
    }
    return std::none_of(address.begin(), address.end(), [](char c) {
        return static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) == 0x7f ||
               std::string_view("<>()[]\\,;:\"").find(c) != std::string_view::npos;
    });
}

// "host" or "host:port" (an IPv6 address in brackets), as the mail server is given.
bool plainServer(const std::string& server) {
    if (server.empty() || hasControl(server) ||
        server.find_first_of(" /?#@") != std::string::npos) {
        return false;
    }
    // The last colon divides host and port. "[::1]" ends in a bracket, so its colons belong to the
    // address and there is no port; "[::1]:587" is split after the bracket and "587" is checked.
    const std::size_t colon = server.rfind(':');
    if (colon == std::string::npos || server.back() == ']') {
        return true;
    }
    const std::string port = server.substr(colon + 1);
    return !port.empty() && port.size() <= 5 &&
           std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); });
}

}  // namespace

std::string mailAddress(const std::string& text) {
    if (hasControl(text)) {
        return {};
    }
    const std::size_t open = text.find('<');
    if (open == std::string::npos) {
        return plainAddress(text) ? text : std::string();
    }
    const std::size_t close = text.find('>', open);
    if (close != text.size() - 1 || text.find('<', open + 1) != std::string::npos ||
        text.substr(0, open).find('>') != std::string::npos) {
        return {};
    }
    const std::string address = text.substr(open + 1, close - open - 1);
    return plainAddress(address) ? address : std::string();
}

ReadyDestination prepareDestination(const Destination& destination) {
    const std::string& name = destination.name;
    // The name is checked first because it goes into the message of every later refusal.
    if (name.empty() || hasControl(name)) {
        throw DestinationError("A destination needs a name of printable characters");
    }
    const std::string where = "Destination \"" + name + "\": ";
    const auto refuse = [&](const std::string& why, const char* setting) {
        throw DestinationError(where + why, setting);
    };
    const auto secret = [&](const std::filesystem::path& file, const char* setting) {
        try {
            return readSecretFile(file);
        } catch (const DestinationError& error) {
            refuse(error.what(), setting);
        }
        // Not reached, as refuse throws; it only gives the lambda a value on this path too.
        return std::string();
    };
    // The settings are copied, so the result does not depend on the caller's object. Subject and
    // secret stay empty unless the kind's checks below fill them.
    ReadyDestination ready{destination, {}, {}, {}};
    try {
        // withExtension stands inside the try because it throws PatternError itself when the
        // extension contradicts the format.
        ready.name = NamePattern::parse(withExtension(destination.namePattern, destination.format),
                                        NamePattern::Use::FileName);
    } catch (const PatternError& error) {
        refuse(error.what(), "name");
    }
    if (destination.kind == DestinationKind::Mail) {
        try {
            ready.subject = NamePattern::parse(destination.subject, NamePattern::Use::Text);
        } catch (const PatternError& error) {
            refuse(error.what(), "subject");
        }
    }
    if (destination.spoolLimitBytes == 0) {
        refuse("its spool limit is 0: no job would ever fit", "spool-limit");
    }
    switch (destination.kind) {
        case DestinationKind::Folder:
        case DestinationKind::PaperlessFolder:
            if (!destination.path.is_absolute()) {
                refuse("its path must be an absolute folder", "path");
            }
            break;
        case DestinationKind::Paperless: {
            const std::string url = lowered(destination.url);
            if (!(url.starts_with("http://") || url.starts_with("https://")) ||
                hasControl(destination.url) || destination.url.find(' ') != std::string::npos) {
                refuse("its url must be paperless-ngx's address, http://... or https://...", "url");
            }
            ready.secret = secret(destination.tokenFile, "token-file");
            // The token becomes part of one HTTP header line, which a control character would
            // break. readSecretFile cuts at the first line end but leaves blanks, so a blank after
            // the token is refused here.
            if (ready.secret.find_first_of(" \t") != std::string::npos ||
                hasControl(ready.secret)) {
                refuse("the token in " + destination.tokenFile.string() +
                           " holds blanks or control characters",
                       "token-file");
            }
            break;
        }
        case DestinationKind::Mail:
            if (!plainServer(destination.server)) {
                refuse("its server must be a host name or address, with :port where needed",
                       "server");
            }
            // mailAddress is used only as a test here; the settings keep the full text, with the
            // display name if there is one.
            if (mailAddress(destination.from).empty()) {
                refuse("its sender (from) is no e-mail address", "from");
            }
            if (destination.to.empty()) {
                refuse("it names no recipient (to)", "to");
            }
            for (const std::string& to : destination.to) {
                if (mailAddress(to).empty()) {
                    refuse("the recipient \"" + to + "\" is no e-mail address", "to");
                }
            }
            if (hasControl(destination.login)) {
                refuse("its login holds control characters", "login");
            }
            // An empty login means that no password is read; a password file given without one is
            // refused as a contradiction.
            if (!destination.login.empty()) {
                ready.secret = secret(destination.passwordFile, "password-file");
            } else if (!destination.passwordFile.empty()) {
                refuse("it has a password file but no login", "password-file");
            }
            break;
        case DestinationKind::Command:
            // The test for empty must come first, as front() on an empty vector is undefined.
            if (destination.command.empty() ||
                !std::filesystem::path(destination.command.front()).is_absolute()) {
                refuse("its command must begin with a program's absolute path (no shell runs it)",
                       "command");
            }
            // Tested at start, so that a missing or non-executable program shows up before the
            // first job.
            if (::access(destination.command.front().c_str(), X_OK) != 0) {
                refuse("its program " + destination.command.front() + " cannot be run", "command");
            }
            if (destination.timeLimit <= std::chrono::milliseconds::zero()) {
                refuse("its time limit must be more than 0", "time-limit");
            }
            break;
    }
    return ready;
}

}  // namespace norvane::server::delivery
