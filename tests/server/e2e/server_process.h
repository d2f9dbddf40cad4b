#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/tcp_stream.h"

namespace norvane::testing {

// The real scan server, NorvaneProSRV --headless, in a private sandbox: its own TEMP folder, its
// own settings and state folders and SANE's test backend (SANE_CONFIG_DIR as the test got it),
// listening on a free loopback port.
class ServerProcess {
  public:
    struct Options {
        bool logEnabled = false;
        // Further lines of the settings file's [General] section.
        std::string settings = {};
        // Announced on the network only where a test asks for it (in a private network).
        bool announce = false;
        // XDG_STATE_HOME, for servers that share what they keep across restarts; empty: a
        // folder of this server's own.
        std::filesystem::path stateFolder = {};
    };

    ServerProcess() : ServerProcess(Options{}) {}
    // `arguments`: further command-line arguments, such as time limits.
    explicit ServerProcess(Options options, const std::vector<std::string>& arguments = {});
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    std::uint16_t port() const { return port_; }
    pid_t pid() const { return pid_; }
    const std::filesystem::path& tempFolder() const { return tempFolder_; }
    // The server's folder of job files inside its temporary folder; a path that does not exist
    // while it has none.
    std::filesystem::path jobFolder() const;
    std::unique_ptr<TcpStream> connect() const;

    // The activity log's entries (the values of its Message keys) in file order.
    std::vector<std::string> logEntries() const;
    // What the server printed on standard error so far.
    std::string standardError() const;

    // SIGTERM, then waits; returns the exit status (or -1 when it did not end normally).
    int stop();

  private:
    std::filesystem::path root_;
    std::filesystem::path tempFolder_;
    pid_t pid_ = -1;
    int output_ = -1;  // kept open while the server runs, so that it can always print
    std::uint16_t port_ = 0;
};

// Reads a starting server's standard output (`fd`) until the line that names its port, for at
// most 30 seconds; throws std::runtime_error with what it printed otherwise.
std::uint16_t awaitListeningPort(int fd);

// Where the programs under test were built.
std::filesystem::path programFolder();

}  // namespace norvane::testing
