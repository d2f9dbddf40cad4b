/*
 * Moves the test process into its own network and mount namespaces and runs a private system bus
 * and avahi-daemon there, so that discovery tests use mDNS over a loopback of their own.
 * enterPrivateNetwork has to succeed first: it mounts the empty /run that holds the bus socket,
 * configuration and logs, and points later bus clients at that socket. PrivateMdnsDaemons then
 * starts the bus before avahi-daemon and stops them in the opposite order, each process held by a
 * ChildProcess. A setup step that fails leaves its reason as text for privateNetworkUnavailable.
 */
#include "tests/discovery/private_network.h"

#include <avahi-client/client.h>
#include <avahi-common/simple-watch.h>
#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/eventually.h"

namespace norvane::testing {

namespace fs = std::filesystem;

namespace {

const fs::path kRun = "/run";
const fs::path kBusSocket = "/run/dbus/system_bus_socket";

std::string& unavailableReason() {
    static std::string reason;
    return reason;
}

std::string systemError(const std::string& step) {
    return step + ": " + std::strerror(errno);
}

void bringLoopbackUp() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::runtime_error(systemError("socket"));
    }
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // The present flags are read first so that setting two of them leaves the others alone; &&
    // skips the write when the read failed. Multicast is needed as well as up, because mDNS
    // travels by multicast and Linux doesn't set that flag on lo by itself.
    const bool done =
        ::ioctl(fd, SIOCGIFFLAGS, &request) == 0 &&
        (request.ifr_flags |= IFF_UP | IFF_MULTICAST, ::ioctl(fd, SIOCSIFFLAGS, &request) == 0);
    ::close(fd);
    if (!done) {
        throw std::runtime_error(systemError("switching lo on"));
    }
}

// The new namespace must hold nothing but the loopback; a test never runs on a real interface.
void requireLoopbackOnly() {
    struct if_nameindex* interfaces = ::if_nameindex();
    if (interfaces == nullptr) {
        throw std::runtime_error(systemError("if_nameindex"));
    }
    std::string others;
    for (const struct if_nameindex* at = interfaces; at->if_index != 0; ++at) {
        if (std::string(at->if_name) != "lo") {
            others += std::string(" ") + at->if_name;
        }
    }
    ::if_freenameindex(interfaces);
    // Aborts instead of throwing: enterPrivateNetwork would turn an exception into a mere reason
    // and the process would carry on.
    if (!others.empty()) {
        std::cerr << "private network holds real interfaces:" << others << std::endl;
        std::abort();
    }
}

void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream file(path);
    file << text;
    if (!file.flush()) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

// A system bus that lets everyone on it do everything: only this test's processes reach it.
const char* kBusConfig =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)";

// A fixed host name, so that tests know the name servers announce themselves under.
const std::string kAvahiConfig = std::string(R"([server]
host-name=)") + kPrivateHostName +
                                 R"(
use-ipv4=yes
use-ipv6=yes
allow-interfaces=lo
enable-dbus=yes
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
)";

// True once a client of the daemon sees it running (its host name registered).
bool avahiAnswers() {
    AvahiSimplePoll* poll = avahi_simple_poll_new();
    int error = 0;
    AvahiClient* client = avahi_client_new(
        avahi_simple_poll_get(poll), AvahiClientFlags{},
        [](AvahiClient*, AvahiClientState, void*) {}, nullptr, &error);
    bool running = false;
    if (client != nullptr) {
        // At most 20 rounds of up to 100 ms, so about two seconds of waiting in one call. Without
        // a client the answer is false at once, and startAvahi's eventually asks again.
        for (int round = 0; round < 20 && !running; ++round) {
            const AvahiClientState state = avahi_client_get_state(client);
            running = state == AVAHI_CLIENT_S_RUNNING;
            if (state == AVAHI_CLIENT_FAILURE ||
                (!running && avahi_simple_poll_iterate(poll, 100) != 0)) {
                break;
            }
        }
        avahi_client_free(client);
    }
    avahi_simple_poll_free(poll);
    return running;
}

}  // namespace

// Returns an empty string on success, otherwise the reason, which is also stored. Call it before
// any thread or socket exists: unshare moves only the calling thread, and a socket stays in the
// network namespace it was opened in.
std::string enterPrivateNetwork() {
    std::string& reason = unavailableReason();
    if (::geteuid() != 0) {
        return reason = "discovery tests run in a private network namespace, which needs root";
    }
    if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) {
        return reason = systemError("no private network namespace (unshare -m -n)");
    }
    // Nothing mounted from here on may show in the system's mount table.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return reason = systemError("mount namespace not private");
    }
    // Covers the host's /run, so the bus socket there is out of sight and the same path is free
    // for the private bus.
    if (::mount("tmpfs", kRun.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0) {
        return reason = systemError("no private /run");
    }
    try {
        fs::create_directories(kRun / "dbus");
        fs::create_directories(kRun / "avahi-daemon");
        bringLoopbackUp();
        requireLoopbackOnly();
    } catch (const std::exception& error) {
        return reason = error.what();
    }
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + kBusSocket.string()).c_str(), 1);
    return {};
}

const std::string& privateNetworkUnavailable() {
    return unavailableReason();
}

ChildProcess::ChildProcess(const std::vector<std::string>& command, const fs::path& log) {
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0) {
        throw std::runtime_error(systemError("fork"));
    }
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // A parent that died before prctl took effect sends no signal any more; the changed parent
        // id gives that away.
        if (::getppid() != parent) {
            ::_exit(125);
        }
        const int output = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (output >= 0) {
            ::dup2(output, STDOUT_FILENO);
            ::dup2(output, STDERR_FILENO);
        }
        std::vector<char*> argv;
        for (const auto& argument : command) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
}

ChildProcess::~ChildProcess() {
    stop();
}

// Waits without a limit for the process to end after SIGTERM, so no zombie remains. Setting pid_
// to -1 makes a second call, such as the destructor's, return early; kill must not see 0 or -1,
// which address a whole process group or every process in reach.
void ChildProcess::stop() {
    if (pid_ <= 0) {
        return;
    }
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

PrivateMdnsDaemons::PrivateMdnsDaemons(bool withAvahi) : folder_(kRun / "norvane-test") {
    fs::create_directories(folder_);
    writeFile(folder_ / "bus.conf", kBusConfig);
    writeFile(folder_ / "avahi-daemon.conf", kAvahiConfig);
    bus_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"dbus-daemon", "--nofork", "--nopidfile",
                                 "--config-file=" + (folder_ / "bus.conf").string()},
        folder_ / "bus.log");
    // The socket file appearing is taken as the sign that the bus is up; avahi-daemon needs the
    // bus, being configured with enable-dbus=yes.
    if (!eventually([] { return fs::exists(kBusSocket); })) {
        throw std::runtime_error("the private system bus did not start");
    }
    if (withAvahi) {
        startAvahi();
    }
}

PrivateMdnsDaemons::~PrivateMdnsDaemons() {
    stopAvahi();
    bus_.reset();
    // A socket file left behind would satisfy the constructor's wait in the next instance before
    // its own bus listens.
    std::error_code ignored;
    fs::remove(kBusSocket, ignored);
}

void PrivateMdnsDaemons::startAvahi() {
    avahi_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"avahi-daemon", "--no-drop-root", "--no-chroot", "-f",
                                 (folder_ / "avahi-daemon.conf").string()},
        folder_ / "avahi.log");
    if (!eventually(avahiAnswers)) {
        throw std::runtime_error("avahi-daemon did not start: " + avahiLog());
    }
}

void PrivateMdnsDaemons::stopAvahi() {
    avahi_.reset();
}

std::string PrivateMdnsDaemons::avahiLog() const {
    std::ifstream file(folder_ / "avahi.log");
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Returns the standard output gathered until the command closes it or the limit passes, whichever
// comes first, then kills and reaps the process. The exit status is dropped, so a command that
// can't be executed (127) looks like one that printed nothing.
std::string runCommand(const std::vector<std::string>& command, std::chrono::seconds limit) {
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) {
        throw std::runtime_error(systemError("pipe"));
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(output[1], STDOUT_FILENO);
        std::vector<char*> argv;
        for (const auto& argument : command) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(output[1]);
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd wait{output[0], POLLIN, 0};
        // Short waits let the loop look at the deadline: a silent command is given up at most
        // about 100 ms late.
        if (::poll(&wait, 1, 100) <= 0) {
            continue;
        }
        char chunk[4096];
        const ssize_t count = ::read(output[0], chunk, sizeof chunk);
        // Zero means end of output, which can only come because the parent closed its own copy of
        // the write end above.
        if (count <= 0) {
            break;
        }
        text.append(chunk, static_cast<std::size_t>(count));
    }
    ::close(output[0]);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return text;
}

}  // namespace norvane::testing
