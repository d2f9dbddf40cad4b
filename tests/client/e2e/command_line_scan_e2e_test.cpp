// The client run by a script with no display: a scan started from the command line against the
// real headless server on SANE's test backend, and against a server that is gone; and the demo's
// client settings as scripts/run-demo.sh writes them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/e2e/server_process.h"

namespace norvane::testing {
namespace {

namespace fs = std::filesystem;

constexpr auto kClientTimeout = std::chrono::seconds(120);

std::string readText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

struct ClientRun {
    int exitStatus = -1;  // -1: killed, crashed or timed out
    std::string standardError;
};

// A sandbox of the client's own: settings, temporary folder and destination folder.
class ClientSandbox {
  public:
    ClientSandbox() {
        std::string pattern = (fs::temp_directory_path() / "norvane-client-e2e-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        root_ = pattern;
        fs::create_directories(root_ / "config" / "Keldor Works");
        fs::create_directories(root_ / "temp");
        fs::create_directories(scans());
    }
    ~ClientSandbox() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    fs::path scans() const { return root_ / "Scans"; }
    fs::path configFolder() const { return root_ / "config"; }
    fs::path settingsFile() const { return configFolder() / "Keldor Works" / "Norvane.conf"; }

    // The client's list holds one server, selected, with its first scanner.
    void storeServer(std::uint16_t port) const {
        std::ofstream(settingsFile())
            << "[General]\nServer1=127.0.0.1:" << port << "\nRecentServer=0\nLastScanner=0\n";
    }

    std::vector<fs::path> storedFiles() const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(scans())) {
            files.push_back(entry.path());
        }
        return files;
    }

    ClientRun run(const std::vector<std::string>& arguments) const {
        const std::string program = (programFolder() / "NorvaneClient").string();
        const std::string errors = (root_ / "stderr.txt").string();
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
            ::setenv("TEMP", (root_ / "temp").c_str(), 1);
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
            if (std::freopen(errors.c_str(), "w", stderr) == nullptr) {
                ::_exit(126);
            }
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const std::string& argument : arguments) {
                argv.push_back(const_cast<char*>(argument.c_str()));
            }
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ClientRun result;
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + kClientTimeout;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                result.standardError = "timed out\n";
                return result;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (WIFEXITED(status)) {
            result.exitStatus = WEXITSTATUS(status);
        }
        result.standardError += readText(errors);
        return result;
    }

    std::vector<std::string> scanArguments() const {
        return {"/path=" + scans().string(), "/ext=pdf", "/resolution=150", "/start=1", "/close=1"};
    }

  private:
    fs::path root_;
};

TEST(CommandLineScanE2E, StoresAValidPdfSavesTheSettingsAndExitsZero) {
    ServerProcess server;
    ClientSandbox client;
    client.storeServer(server.port());

    const ClientRun run = client.run(client.scanArguments());
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;

    const std::vector<fs::path> files = client.storedFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].extension(), ".pdf");
    EXPECT_EQ(readText(files[0]).substr(0, 5), "%PDF-");
    const std::string check = "qpdf --check '" + files[0].string() + "' > /dev/null 2>&1";
    EXPECT_EQ(std::system(check.c_str()), 0) << files[0];

    // Closing saved the options of the run for the next one.
    const std::string settings = readText(client.settingsFile());
    EXPECT_NE(settings.find("Folder=" + client.scans().string()), std::string::npos) << settings;
    EXPECT_NE(settings.find("Format=3"), std::string::npos) << settings;
    EXPECT_NE(settings.find("Resolution=2"), std::string::npos) << settings;
}

TEST(CommandLineScanE2E, StoppedServerExitsNonZeroWithTheFailureAndStoresNothing) {
    std::uint16_t port = 0;
    {
        ServerProcess server;
        port = server.port();
        ASSERT_EQ(server.stop(), 0);
    }
    ClientSandbox client;
    client.storeServer(port);

    const ClientRun run = client.run(client.scanArguments());
    EXPECT_NE(run.exitStatus, 0);
    EXPECT_NE(run.exitStatus, -1) << "the client did not end by itself: " << run.standardError;
    EXPECT_NE(run.standardError.find("Can't communicate with server"), std::string::npos)
        << run.standardError;
    EXPECT_TRUE(client.storedFiles().empty());
}

// The demo's client settings, written by the script the demo runs before each start of the client.
void writeDemoSettings(const ClientSandbox& client, std::uint16_t port) {
    const std::string command = std::string(NORVANE_SOURCE_DIR) +
                                "/scripts/demo-client-settings.sh '" +
                                client.configFolder().string() + "' " + std::to_string(port) +
                                " '" + client.scans().string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The demo's first "Scan" stores a file on every start: on the first, with the file the script
// writes; on the next, with the file the client saved at close; and after an older version saved
// the folder empty.
TEST(CommandLineScanE2E, DemoSettingsStoreAFileOnTheFirstScanOfEveryStart) {
    ServerProcess server;
    ClientSandbox client;
    const std::vector<std::string> firstScan{"/start=1", "/close=1"};

    for (const char* start : {"fresh", "second start", "after an empty folder was saved"}) {
        SCOPED_TRACE(start);
        if (std::string(start) == "after an empty folder was saved") {
            std::ofstream(client.settingsFile())
                << "[General]\nServer1=127.0.0.1:" << server.port()
                << "\nRecentServer=0\nLastScanner=0\nFolder=\nMultiple=0\n";
        }
        writeDemoSettings(client, server.port());
        const std::size_t before = client.storedFiles().size();

        const ClientRun run = client.run(firstScan);
        EXPECT_EQ(run.exitStatus, 0) << run.standardError;
        EXPECT_EQ(client.storedFiles().size(), before + 1);
    }
}

}  // namespace
}  // namespace norvane::testing
