#include "server/delivery/command_sender.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

extern char** environ;

namespace norvane::server::delivery {

namespace {

using Clock = std::chrono::steady_clock;

// The arguments with "{file}" replaced; the path last where none held it.
std::vector<std::string> argumentsFor(const std::vector<std::string>& command,
                                      const std::string& path) {
    std::vector<std::string> arguments;
    bool placed = false;
    for (std::size_t i = 0; i < command.size(); ++i) {
        std::string argument = command[i];
        for (std::size_t at = argument.find("{file}"); i > 0 && at != std::string::npos;
             at = argument.find("{file}", at + path.size())) {
            argument.replace(at, 6, path);
            placed = true;
        }
        arguments.push_back(std::move(argument));
    }
    if (!placed) {
        arguments.push_back(path);
    }
    return arguments;
}

std::string statusText(int status) {
    if (WIFEXITED(status)) {
        return "exited with status " + std::to_string(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) {
        return std::string("was ended by ") + ::strsignal(WTERMSIG(status));
    }
    return "ended";
}

// Waits for the program until `deadline`; true when it ended (its status in `status`).
bool reapBefore(pid_t pid, Clock::time_point deadline, int& status) {
    while (true) {
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid || (ended < 0 && errno != EINTR)) {
            return true;
        }
        if (Clock::now() >= deadline) {
            return false;
        }
        ::usleep(10000);
    }
}

}  // namespace

CommandSender::CommandSender(const ReadyDestination& destination, SenderLog log)
    : destination_(destination), log_(std::move(log)) {}

SendOutcome CommandSender::send(SpoolRecord& job, std::stop_token stop) {
    std::string ran;
    for (SpooledFile& file : job.files) {
        if (file.delivered) {
            continue;
        }
        SendOutcome outcome = run(file, stop);
        if (!outcome.delivered) {
            return outcome;
        }
        file.delivered = true;
        ran = outcome.detail;
    }
    return {true, ran};
}

SendOutcome CommandSender::run(const SpooledFile& file, std::stop_token stop) {
    const Destination& settings = destination_.settings;
    const std::string& program = settings.command.front();
    const std::vector<std::string> arguments = argumentsFor(settings.command, file.path.string());
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) {
        return {false, std::string("cannot start ") + program + ": " + std::strerror(errno)};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
    // The program must not hold the server's sockets and files open.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    // The server blocks the stop signals in its threads and ignores SIGPIPE; the program starts
    // as any program does, in a process group of its own so that a time-out ends its children too.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned =
        ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    if (spawned != 0) {
        ::close(output[0]);
        return {false, "cannot start " + program + ": " + std::strerror(spawned)};
    }

    const Clock::time_point deadline = Clock::now() + settings.timeLimit;
    std::string pending;
    std::size_t logged = 0;
    std::size_t unlogged = 0;
    const auto logLine = [&](const std::string& line) {
        if (logged < kLoggedLines) {
            ++logged;
            if (log_) {
                log_("Destination " + settings.name + ": " + program + ": " + line);
            }
        } else {
            ++unlogged;
        }
    };
    bool timedOut = false;
    bool stopped = false;
    for (bool open = true; open;) {
        if (stop.stop_requested()) {
            stopped = true;
            break;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd wait{output[0], POLLIN, 0};
        const int ready = ::poll(&wait, 1, static_cast<int>(std::min<long>(left.count(), 100)));
        if (ready <= 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t got = ::read(output[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            open = false;
            break;
        }
        for (ssize_t i = 0; i < got; ++i) {
            const char c = buffer[i];
            if (c == '\n') {
                logLine(pending);
                pending.clear();
            } else if (pending.size() < 1024) {
                pending += static_cast<unsigned char>(c) < 0x20 && c != '\t' ? ' ' : c;
            }
        }
    }
    ::close(output[0]);
    if (!pending.empty()) {
        logLine(pending);
    }
    if (unlogged > 0 && log_) {
        log_("Destination " + settings.name + ": " + program + " printed " +
             std::to_string(unlogged) + " more lines");
    }
    int status = 0;
    // A program that closed its output may still run; it has the rest of its time.
    if (!timedOut && !stopped && !reapBefore(pid, deadline, status)) {
        timedOut = true;
    }
    if (timedOut || stopped) {
        ::kill(-pid, SIGTERM);
        if (!reapBefore(pid, Clock::now() + kEndGrace, status)) {
            ::kill(-pid, SIGKILL);
            reapBefore(pid, Clock::time_point::max(), status);
        }
        if (stopped) {
            return {false, "the server stops"};
        }
        const auto seconds =
            std::chrono::duration_cast<std::chrono::duration<double>>(settings.timeLimit).count();
        return {false,
                program + " ran longer than its time limit of " +
                    std::to_string(seconds).substr(0, std::to_string(seconds).find('.') + 2) +
                    " s and was ended"};
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return {false, program + " " + statusText(status) + " for " + file.name};
    }
    return {true, "ran " + program + " on " + file.path.filename().string()};
}

}  // namespace norvane::server::delivery
