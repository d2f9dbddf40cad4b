#include "server/shell/system_report.h"

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <string>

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

// The system by its own name (/etc/os-release), as the OS variable names it on Windows.
std::string systemName() {
    std::ifstream release("/etc/os-release");
    std::string line;
    while (std::getline(release, line)) {
        if (line.starts_with("PRETTY_NAME=")) {
            std::string name = line.substr(std::string_view("PRETTY_NAME=").size());
            if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'')) {
                name = name.substr(1, name.size() - 2);
            }
            return name;
        }
    }
    utsname system{};
    return ::uname(&system) == 0 ? system.sysname : "";
}

// The user's command interpreter, as ComSpec names cmd.exe on Windows.
std::string commandInterpreter() {
    if (const char* shell = std::getenv("SHELL"); shell != nullptr && *shell != '\0') {
        return shell;
    }
    const passwd* entry = ::getpwuid(::geteuid());
    return entry != nullptr && entry->pw_shell != nullptr && *entry->pw_shell != '\0'
               ? entry->pw_shell
               : "/bin/sh";
}

// A variable's entry: its value where it is set, else what stands in for it on this system.
std::string variableEntry(const char* name, const std::string& standIn, const char* after = "") {
    if (std::getenv(name) != nullptr) {
        return expandEnvironmentStrings(std::string(name) + "=%" + name + "%" + after);
    }
    return std::string(name) + "=" + standIn + after;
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
    // OS and ComSpec are Windows' own; where they are not set, what the system is and its
    // command interpreter are reported in their place rather than the unexpanded names.
    WriteLog(variableEntry("OS", systemName(), " "));
    WriteLog(expandEnvironmentStrings("INCLUDE=%INCLUDE%"));
    WriteLog(expandEnvironmentStrings("CLASSPATH=%CLASSPATH%"));
    WriteLog(variableEntry("ComSpec", commandInterpreter()));
    WriteLog("Operation system: " + operatingSystem());
}

}  // namespace norvane::server
