#include "tests/server/delivery/smtp_sink.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tests/free_port.h"
#include "tests/source_tree.h"

extern char** environ;

namespace norvane::testing {

std::optional<SmtpSink> SmtpSink::start(const std::filesystem::path& folder, std::string& why,
                                        const std::string& login, const std::string& password) {
    // Debian's own Python, where python3-aiosmtpd installs, whatever else comes first in PATH.
    const std::string python =
        std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    if (std::system((python + " -c 'import aiosmtpd' >/dev/null 2>&1").c_str()) != 0) {
        why = "python3 with aiosmtpd (Debian package python3-aiosmtpd) is not installed";
        return std::nullopt;
    }
    std::filesystem::create_directories(folder);
    const int port = freeLoopbackPort();
    std::vector<std::string> command = {
        python, (sourceTree() / "tests/server/delivery/smtp_sink.py").string(),
        std::to_string(port), folder.string()};
    if (!login.empty()) {
        command.push_back(login);
        command.push_back(password);
    }
    int input[2];
    int output[2];
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
        why = "no pipe";
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (std::string& argument : command) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned =
        ::posix_spawnp(&pid, python.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    std::string line;
    char c = 0;
    while (spawned == 0 && ::read(output[0], &c, 1) == 1 && c != '\n') {
        line += c;
    }
    ::close(output[0]);
    if (spawned != 0 || line != "ready") {
        ::close(input[1]);
        if (spawned == 0) {
            ::waitpid(pid, nullptr, 0);
        }
        why = "the SMTP server did not start";
        return std::nullopt;
    }
    return SmtpSink(pid, input[1], port, folder);
}

SmtpSink::SmtpSink(SmtpSink&& other) noexcept
    : pid_(other.pid_), input_(other.input_), port_(other.port_), folder_(other.folder_) {
    other.pid_ = -1;
    other.input_ = -1;
}

SmtpSink::~SmtpSink() {
    if (input_ >= 0) {
        ::close(input_);
    }
    if (pid_ > 0) {
        ::waitpid(pid_, nullptr, 0);
    }
}

std::string SmtpSink::server() const {
    return "127.0.0.1:" + std::to_string(port_);
}

std::filesystem::path SmtpSink::message(int n) const {
    return folder_ / (std::to_string(n) + ".eml");
}

std::filesystem::path SmtpSink::attachments(int n) const {
    return folder_ / (std::to_string(n) + ".files");
}

std::filesystem::path SmtpSink::envelope(int n) const {
    return folder_ / (std::to_string(n) + ".envelope");
}

}  // namespace norvane::testing
