#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace norvane::testing {

// The name the private avahi-daemon gives the host on the network: not the system's host name.
inline constexpr const char* kPrivateHostName = "norvane-test";

// Moves this process into a network and a mount namespace of its own, whose only interface is a
// loopback with multicast switched on, and puts a private /run in place (where the system bus and
// avahi-daemon keep their sockets), so that the daemons a test starts are never the system's and
// nothing a test announces leaves the machine. Called first in main, before any thread starts.
// Returns why discovery tests cannot run here (not root, no namespaces), or nothing.
std::string enterPrivateNetwork();

// What enterPrivateNetwork answered; tests skip with it when it is not empty.
const std::string& privateNetworkUnavailable();

// A child process, killed when this object goes (and when the test process dies).
class ChildProcess {
  public:
    // Output and errors go to `log`.
    ChildProcess(const std::vector<std::string>& command, const std::filesystem::path& log);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // SIGTERM, then waits for it.
    void stop();

  private:
    pid_t pid_ = -1;
};

// The private system bus and avahi-daemon of the private network, started as children of the
// test and stopped with it.
class PrivateMdnsDaemons {
  public:
    // Starts the bus and, when `withAvahi`, avahi-daemon; waits until the daemon answers.
    explicit PrivateMdnsDaemons(bool withAvahi = true);
    ~PrivateMdnsDaemons();

    void startAvahi();
    void stopAvahi();
    // What avahi-daemon wrote, for failure messages.
    std::string avahiLog() const;
    // Where the daemons' configuration and output go; tests put their helpers' output there too.
    const std::filesystem::path& folder() const { return folder_; }

  private:
    std::filesystem::path folder_;
    std::unique_ptr<ChildProcess> bus_;
    std::unique_ptr<ChildProcess> avahi_;
};

// Runs `command` to its end, at most `limit`, and returns what it printed on standard output.
std::string runCommand(const std::vector<std::string>& command, std::chrono::seconds limit);

}  // namespace norvane::testing
