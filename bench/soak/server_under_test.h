#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace norvane::bench {

// A headless scan server started for a benchmark, in a sandbox of its own: its TEMP folder, its
// settings folder and a SANE configuration that offers only the test backend. It listens on a
// free loopback port; everything it prints on standard error is kept in the sandbox.
class ServerUnderTest {
  public:
    ServerUnderTest(const std::filesystem::path& program, bool keepSandbox);
    ~ServerUnderTest();
    ServerUnderTest(const ServerUnderTest&) = delete;
    ServerUnderTest& operator=(const ServerUnderTest&) = delete;

    std::uint16_t port() const { return port_; }
    const std::filesystem::path& sandbox() const { return root_; }

    // Resident memory in kilobytes, as the kernel counts it now.
    long residentKilobytes() const;
    // What each open descriptor refers to (a path, "socket:[...]", "pipe:[...]").
    std::vector<std::string> openDescriptors() const;
    // What the server's TEMP folder holds, also inside its folders, each as "path (bytes)" or
    // "path/"; the job folder's random part is shown as "*".
    std::vector<std::string> temporaryFiles() const;
    std::string standardError() const;

    // SIGTERM, then waits up to `deadline` before SIGKILL. Tells how the server ended and how
    // long it took.
    std::string stop(std::chrono::milliseconds deadline);

  private:
    std::filesystem::path root_;
    bool keepSandbox_;
    pid_t pid_ = -1;
    int output_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace norvane::bench
