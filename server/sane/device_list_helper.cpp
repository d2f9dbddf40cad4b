/*
 * Gets the list of SANE devices from a child process. serveSaneDeviceLists is the loop the child
 * runs; DeviceListHelper spawns the child, sends it one newline per list and reads the reply.
 * listDevices holds the lock for its whole call, so the process id, both descriptors and the
 * received bytes serve one request at a time. It goes through start when no child is held, then
 * exchange and readLine, and sourceOf splits the lines. When an exchange breaks off, end kills and
 * reaps the child, so the next list begins with a new one.
 */
#include "server/sane/device_list_helper.h"

#include <fcntl.h>
#include <sane/sane.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

extern char** environ;

namespace norvane::server {

namespace {

// A maker's or model's text as one field of a reply line: tabs and line ends would split it.
std::string oneField(SANE_String_Const text) {
    std::string field = text == nullptr ? "" : text;
    for (char& c : field) {
        if (c == '\t' || c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return field;
}

// Splits at the first two tabs, so a full line gives name, vendor and model, and a line without
// tabs is all name. With one tab the count npos - first - 1 reaches past the line's end, where
// substr stops by itself.
ListedSource sourceOf(const std::string& line) {
    ListedSource source;
    const auto first = line.find('\t');
    source.name = line.substr(0, first);
    if (first != std::string::npos) {
        const auto second = line.find('\t', first + 1);
        source.vendor = line.substr(first + 1, second - first - 1);
        if (second != std::string::npos) {
            source.model = line.substr(second + 1);
        }
    }
    return source;
}

}  // namespace

int serveSaneDeviceLists(std::FILE* in, std::FILE* out) {
    SANE_Int version = 0;
    if (sane_init(&version, nullptr) != SANE_STATUS_GOOD) {
        return 1;
    }
    for (int c; (c = std::fgetc(in)) != EOF;) {
        if (c != '\n') {
            continue;
        }
        const SANE_Device** devices = nullptr;
        if (sane_get_devices(&devices, SANE_FALSE) == SANE_STATUS_GOOD) {
            std::fputs("ok\n", out);
            for (const SANE_Device** device = devices; *device != nullptr; ++device) {
                std::fprintf(out, "%s\t%s\t%s\n", (*device)->name,
                             oneField((*device)->vendor).c_str(),
                             oneField((*device)->model).c_str());
            }
        } else {
            std::fputs("failed\n", out);
        }
        // Closes the reply after either outcome. A device line holds two tabs, so it cannot pass
        // for this empty one.
        std::fputs("\n", out);
        if (std::fflush(out) != 0) {
            break;
        }
    }
    sane_exit();
    return 0;
}

DeviceListHelper::DeviceListHelper(std::vector<std::string> command)
    : command_(std::move(command)) {}

DeviceListHelper::~DeviceListHelper() {
    end();
}

// Must be called with no helper held: it overwrites the process id and the descriptors without
// releasing earlier ones.
bool DeviceListHelper::start() {
    // Requests go through a socket, whose send cannot raise SIGPIPE when the helper has ended.
    int requests[2];
    int replies[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, requests) != 0) {
        return false;
    }
    if (::pipe2(replies, O_CLOEXEC) != 0) {
        ::close(requests[0]);
        ::close(requests[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child runs these actions in the order they are added, so both copies are made before
    // their originals are closed below.
    posix_spawn_file_actions_adddup2(&actions, requests[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, replies[1], STDOUT_FILENO);
    // Not every descriptor of the server is closed on exec (the listener's, connections', job
    // files'): a helper holding a connection's socket would keep it open after the server closed
    // it.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    std::vector<char*> arguments;
    for (const std::string& argument : command_) {
        arguments.push_back(const_cast<char*>(argument.c_str()));
    }
    arguments.push_back(nullptr);
    const int spawned = command_.empty() ? EINVAL
                                         : ::posix_spawn(&helper_, arguments[0], &actions, nullptr,
                                                         arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(requests[0]);
    ::close(replies[1]);
    // The child's ends are closed by now: while the server itself held the pipe's writing end, a
    // read would never see the output end.
    requests_ = requests[1];
    replies_ = replies[0];
    received_.clear();
    if (spawned != 0) {
        // A failed spawn leaves the id unspecified, and end must not kill or wait for it.
        helper_ = -1;
        end();
        return false;
    }
    return true;
}

void DeviceListHelper::end() {
    if (requests_ >= 0) {
        ::close(requests_);
        requests_ = -1;
    }
    if (replies_ >= 0) {
        ::close(replies_);
        replies_ = -1;
    }
    if (helper_ > 0) {
        ::kill(helper_, SIGKILL);
        while (::waitpid(helper_, nullptr, 0) < 0 && errno == EINTR) {
        }
        helper_ = -1;
    }
}

// One read may bring several lines or part of one. Of "ok", a newline and "ab", the "ok" is
// returned and "ab" stays in received_ until its own newline arrives.
std::optional<std::string> DeviceListHelper::readLine() {
    for (;;) {
        if (const auto end = received_.find('\n'); end != std::string::npos) {
            std::string line = received_.substr(0, end);
            received_.erase(0, end + 1);
            return line;
        }
        char buffer[4096];
        const ssize_t got = ::read(replies_, buffer, sizeof buffer);
        if (got > 0) {
            received_.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            return std::nullopt;
        }
    }
}

std::optional<std::vector<ListedSource>> DeviceListHelper::listDevices(std::stop_token stop) {
    std::lock_guard turn(turn_);
    if (stop.stop_requested() || (helper_ < 0 && !start())) {
        return std::nullopt;
    }
    const auto reply = exchange(stop);
    if (!reply) {
        end();
        return std::nullopt;
    }
    // A reply of "failed" was read to its end, so the helper stays for the next request.
    if (reply->empty() || reply->front() != "ok") {
        return std::nullopt;
    }
    std::vector<ListedSource> sources;
    for (auto line = reply->begin() + 1; line != reply->end(); ++line) {
        sources.push_back(sourceOf(*line));
    }
    return sources;
}

std::optional<std::vector<std::string>> DeviceListHelper::exchange(std::stop_token stop) {
    // A stop ends the helper; its output then ends and the read returns. The helper is reaped
    // only after this callback is gone, so the number cannot name another process.
    const pid_t helper = helper_;
    // If the stop was requested just before, the callback runs right here in its constructor, and
    // the exchange ends as it does for a later stop.
    std::stop_callback ending(stop, [helper] { ::kill(helper, SIGKILL); });
    if (::send(requests_, "\n", 1, MSG_NOSIGNAL) != 1) {
        return std::nullopt;
    }
    std::vector<std::string> lines;
    while (auto line = readLine()) {
        if (line->empty()) {
            return lines;
        }
        lines.push_back(std::move(*line));
    }
    return std::nullopt;
}

}  // namespace norvane::server
