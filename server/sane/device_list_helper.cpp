#include "server/sane/device_list_helper.h"

#include <fcntl.h>
#include <sane/sane.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace norvane::server {

int printSaneDeviceNames(std::FILE* out) {
    SANE_Int version = 0;
    if (sane_init(&version, nullptr) != SANE_STATUS_GOOD) {
        return 1;
    }
    const SANE_Device** devices = nullptr;
    const bool listed = sane_get_devices(&devices, SANE_FALSE) == SANE_STATUS_GOOD;
    if (listed) {
        for (const SANE_Device** device = devices; *device != nullptr; ++device) {
            std::fprintf(out, "%s\n", (*device)->name);
        }
    }
    sane_exit();
    return listed && std::fflush(out) == 0 ? 0 : 1;
}

std::optional<std::vector<std::string>> listDevicesThroughHelper(
    const std::filesystem::path& program) {
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    const std::string option(kListDevicesOption);
    char* arguments[] = {const_cast<char*>(program.c_str()), const_cast<char*>(option.c_str()),
                         nullptr};
    pid_t helper = -1;
    const int spawned =
        ::posix_spawn(&helper, program.c_str(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (spawned != 0) {
        ::close(pipeEnds[0]);
        return std::nullopt;
    }
    std::string output;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (got > 0) {
            output.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(pipeEnds[0]);
    int status = 0;
    while (::waitpid(helper, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    std::size_t start = 0;
    for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
        if (end > start) {
            names.push_back(output.substr(start, end - start));
        }
    }
    return names;
}

}  // namespace norvane::server
