/*
 * Runs the server as a child process with a temporary folder tree of its own, so that its
 * settings, state, log and standard error can be inspected by a test. The constructor prepares the
 * folders, forks, and returns only once the child has printed its port on a pipe; connect() then
 * uses that port. The log and standard error are read from files in the tree, so they must be
 * fetched before the destructor stops the child and deletes it.
 */
#include "tests/server/e2e/server_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "common/file_version.h"

extern char** environ;

namespace norvane::testing {

namespace fs = std::filesystem;

namespace {

constexpr auto kStartTimeout = std::chrono::seconds(30);

// A file that cannot be opened reads as empty text.
std::string readText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

// Throws with all the output seen so far when the pipe ends, a read fails or the deadline passes.
std::uint16_t awaitListeningPort(int fd) {
    const std::string marker = "NorvaneProSRV listening on port ";
    std::string seen;
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd wait{fd, POLLIN, 0};
        // Waiting in slices of 200 ms lets the loop check the deadline even while the server
        // prints nothing.
        if (::poll(&wait, 1, 200) <= 0) {
            continue;
        }
        char chunk[256];
        const ssize_t count = ::read(fd, chunk, sizeof chunk);
        if (count <= 0) {
            break;
        }
        seen.append(chunk, static_cast<std::size_t>(count));
        const auto at = seen.find(marker);
        // A read may split the number: after "port 40" and then "123\n", only the line end shows
        // that the port is 40123.
        if (at != std::string::npos && seen.find('\n', at) != std::string::npos) {
            return static_cast<std::uint16_t>(std::stoi(seen.substr(at + marker.size())));
        }
    }
    throw std::runtime_error("the server did not start listening; it printed: " + seen);
}

fs::path programFolder() {
    if (const char* folder = std::getenv("NORVANE_BIN_DIR"); folder != nullptr && *folder) {
        return folder;
    }
    return currentExecutablePath().parent_path();
}

ServerProcess::ServerProcess(Options options, const std::vector<std::string>& arguments) {
    // mkdtemp writes the final name over the X's, so it needs a modifiable string.
    std::string pattern = (fs::temp_directory_path() / "norvane-e2e-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    root_ = pattern;
    tempFolder_ = root_ / "temp";
    fs::create_directories(tempFolder_);
    const fs::path settings = root_ / "config" / "Keldor Works";
    fs::create_directories(settings);
    if (options.logEnabled || !options.settings.empty()) {
        std::ofstream(settings / "NorvaneSRV.conf")
            << "[General]\n"
            << (options.logEnabled ? "Log=1\n" : "") << options.settings << "\n";
    }

    int output[2];
    if (::pipe(output) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const std::string program = (programFolder() / "NorvaneProSRV").string();
    const std::string errors = (root_ / "stderr.txt").string();
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(output[1], STDOUT_FILENO);
        ::close(output[0]);
        ::close(output[1]);
        // If this or execv fails, the child exits, its end of the pipe closes, and the parent's
        // wait for the port ends in an exception.
        if (FILE* err = std::freopen(errors.c_str(), "w", stderr); err == nullptr) {
            ::_exit(126);
        }
        ::setenv("TEMP", tempFolder_.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        // What the server keeps across restarts (ports, certificate): the test's, or its own.
        ::unsetenv("STATE_DIRECTORY");
        ::setenv("XDG_STATE_HOME",
                 (options.stateFolder.empty() ? root_ / "state" : options.stateFolder).c_str(), 1);
        std::vector<std::string> command{program, "--headless", "--port", "0", "--escl-port", "0"};
        if (!options.announce) {
            command.push_back("--no-announce");
        }
        command.insert(command.end(), arguments.begin(), arguments.end());
        // These pointers refer into the strings of `command`, which must not change from here to
        // execv.
        std::vector<char*> argv;
        for (auto& argument : command) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(output[1]);
    output_ = output[0];
    // A constructor that throws gets no destructor call, so the child has to be ended here.
    try {
        port_ = awaitListeningPort(output_);
    } catch (...) {
        stop();
        throw;
    }
}

// The server is stopped first so that it no longer writes into the tree being deleted; the error
// code keeps a failed removal from throwing.
ServerProcess::~ServerProcess() {
    stop();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

std::unique_ptr<TcpStream> ServerProcess::connect() const {
    return TcpStream::connect("127.0.0.1", port_);
}

// Without a match the result is a placeholder path.
fs::path ServerProcess::jobFolder() const {
    for (const auto& entry : fs::directory_iterator(tempFolder_)) {
        if (entry.path().filename().string().starts_with("NorvaneProSRV-")) {
            return entry.path();
        }
    }
    return tempFolder_ / "NorvaneProSRV-(none)";
}

// A line "Message3=Started\r" yields "Started"; lines with other beginnings are skipped.
std::vector<std::string> ServerProcess::logEntries() const {
    std::vector<std::string> entries;
    std::istringstream lines(readText(tempFolder_ / "NorvaneServer.log"));
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.starts_with("Message")) {
            entries.push_back(line.substr(line.find('=') + 1));
        }
    }
    return entries;
}

std::string ServerProcess::standardError() const {
    return readText(root_ / "stderr.txt");
}

// Waits without a time limit for the child to end. Returns its exit code, or -1 if a signal killed
// it or it was already stopped.
int ServerProcess::stop() {
    if (pid_ <= 0) {
        return -1;
    }
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // Makes a later call, such as the destructor's, return at once.
    pid_ = -1;
    ::close(output_);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace norvane::testing
