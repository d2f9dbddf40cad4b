#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace norvane::testing {

// How a run of the NorvaneClient program ended.
struct ClientRun {
    int exitStatus = -1;  // -1: killed, crashed or timed out
    std::string standardError;
    std::chrono::steady_clock::duration took{};
    long peakResidentKilobytes = 0;
};

// A sandbox of the client's own: settings, temporary folder and destination folder; runs the
// program in it without a display, as a script does.
class ClientSandbox {
  public:
    ClientSandbox();
    ~ClientSandbox();
    ClientSandbox(const ClientSandbox&) = delete;
    ClientSandbox& operator=(const ClientSandbox&) = delete;

    std::filesystem::path scans() const { return root_ / "Scans"; }
    std::filesystem::path configFolder() const { return root_ / "config"; }
    std::filesystem::path settingsFile() const;

    // The client's list holds one server, selected, with its first scanner; `extraSettings` are
    // further lines of the settings file's [General] section.
    void storeServer(std::uint16_t port, const std::string& extraSettings = {}) const;

    std::vector<std::filesystem::path> storedFiles() const;

    // Runs the program, killed after `timeout`.
    ClientRun run(const std::vector<std::string>& arguments,
                  std::chrono::seconds timeout = std::chrono::seconds(120)) const;

    // A PDF scan from the command line that closes the program.
    std::vector<std::string> scanArguments() const;

  private:
    std::filesystem::path root_;
};

std::string readText(const std::filesystem::path& path);

}  // namespace norvane::testing
