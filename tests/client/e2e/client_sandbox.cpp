/*
 * Runs the client program as a child process inside a temporary folder and reports how it ended.
 * The constructor lays out the folder, storeServer() writes the settings the client will find
 * there, and run() starts the program with its environment pointing into it, waits with a time
 * limit and collects exit status, error output, duration and peak memory. The destructor removes
 * everything, so results must be read while the sandbox lives.
 */
#include "tests/client/e2e/client_sandbox.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/eventually.h"
#include "tests/server/e2e/server_process.h"

namespace norvane::testing {

namespace fs = std::filesystem;

std::string readText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

ClientSandbox::ClientSandbox() {
    // mkdtemp replaces the X's in place, so the string must be writable and afterwards holds the
    // real name.
    std::string pattern = (fs::temp_directory_path() / "norvane-client-e2e-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    root_ = pattern;
    fs::create_directories(root_ / "config" / "Keldor Works");
    fs::create_directories(root_ / "temp");
    fs::create_directories(scans());
}

ClientSandbox::~ClientSandbox() {
    // The error_code overload reports failure without throwing, which a destructor must not do.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

fs::path ClientSandbox::settingsFile() const {
    return configFolder() / "Keldor Works" / "Norvane.conf";
}

void ClientSandbox::storeServer(std::uint16_t port, const std::string& extraSettings) const {
    // Replaces the whole file, so settings from an earlier run are gone.
    std::ofstream(settingsFile()) << "[General]\nServer1=127.0.0.1:" << port
                                  << "\nRecentServer=0\nLastScanner=0\n"
                                  << extraSettings;
}

std::vector<fs::path> ClientSandbox::storedFiles() const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(scans())) {
        files.push_back(entry.path());
    }
    return files;
}

ClientRun ClientSandbox::run(const std::vector<std::string>& arguments,
                             std::chrono::seconds timeout) const {
    const std::string program = (programFolder() / "NorvaneClient").string();
    const std::string errors = (root_ / "stderr.txt").string();
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        ::setenv("TEMP", (root_ / "temp").c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        // The exit codes 126 and 127 follow the shell's custom: could not be set up, and could not
        // be started.
        if (std::freopen(errors.c_str(), "w", stderr) == nullptr) {
            ::_exit(126);
        }
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ClientRun result;
    int status = 0;
    rusage usage{};
    // With WNOHANG, wait4 returns 0 while the child still runs.
    if (!eventually([&] { return ::wait4(pid, &status, WNOHANG, &usage) != 0; }, timeout)) {
        ::kill(pid, SIGKILL);
        ::wait4(pid, &status, 0, &usage);
        // exitStatus keeps its -1 here, and the program's own error output is not read.
        result.standardError = "timed out\n";
        result.took = std::chrono::steady_clock::now() - started;
        return result;
    }
    result.took = std::chrono::steady_clock::now() - started;
    // Linux gives ru_maxrss in kilobytes.
    result.peakResidentKilobytes = usage.ru_maxrss;
    // A child ended by a signal has no exit status, so -1 stays.
    if (WIFEXITED(status)) {
        result.exitStatus = WEXITSTATUS(status);
    }
    result.standardError += readText(errors);
    return result;
}

std::vector<std::string> ClientSandbox::scanArguments() const {
    return {"/path=" + scans().string(), "/ext=pdf", "/resolution=150", "/start=1", "/close=1"};
}

}  // namespace norvane::testing
