/*
 * Gathers a few facts about the host and the process and hands them to a log writer, one entry per
 * fact in a fixed order. The queries for host, user and system turn a failed call into an empty
 * string, so an entry keeps its label and the report goes on. The environment entries are
 * templates run through the %NAME% expansion, which leaves an unset name visible as written.
 */
#include "server/shell/system_report.h"

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <array>
#include <cstdlib>

namespace norvane::server {

namespace {

std::string computerName() {
    std::array<char, 256> name{};
    // The call gets one byte less than the zeroed array, so a name cut to fit still ends in a null
    // byte.
    if (::gethostname(name.data(), name.size() - 1) != 0) {
        return {};
    }
    return name.data();
}

std::string userName() {
    // Looks up the effective user, whose rights the process runs with; an id without a passwd
    // entry gives an empty name.
    const passwd* entry = ::getpwuid(::geteuid());
    return entry != nullptr && entry->pw_name != nullptr ? entry->pw_name : "";
}

std::string operatingSystem() {
    utsname system{};
    if (::uname(&system) != 0) {
        return {};
    }
    return std::string(system.sysname) + " " + system.release + " (" + system.version + ") " +
           system.machine;
}

}  // namespace

std::string expandEnvironmentStrings(const std::string& text) {
    std::string expanded;
    std::size_t position = 0;
    while (position < text.size()) {
        const auto open = text.find('%', position);
        const auto close = open == std::string::npos ? std::string::npos : text.find('%', open + 1);
        // A % without a partner ends the search, and the rest of the text is copied as it is.
        if (close == std::string::npos) {
            expanded += text.substr(position);
            break;
        }
        expanded += text.substr(position, open - position);
        const std::string name = text.substr(open + 1, close - open - 1);
        const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
        if (value != nullptr) {
            // The value is appended and not searched again, so a % inside it stays as it is.
            expanded += value;
            position = close + 1;
        } else {
            // Not a variable: keep the first % and look for a variable from the second one on.
            expanded += '%' + name;
            // With OS set to Linux, "100%%OS%" first yields "100%", and the second % then opens
            // OS, which gives "100%Linux".
            position = close;
        }
    }
    return expanded;
}

void WriteSystemReport(const LogWriter& WriteLog) {
    // Linux has no counterpart of the Windows system and Windows directories: their values stay
    // empty, as for a query that failed.
    WriteLog("Computer:  " + computerName());
    WriteLog("User:  " + userName());
    WriteLog("System directory:  ");
    WriteLog("Windows directory:  ");
    WriteLog("Environment Strings:");
    for (const char* entry :
         {"OS=%OS% ", "INCLUDE=%INCLUDE%", "CLASSPATH=%CLASSPATH%", "ComSpec=%ComSpec%"}) {
        WriteLog(expandEnvironmentStrings(entry));
    }
    WriteLog("Operation system: " + operatingSystem());
}

}  // namespace norvane::server
