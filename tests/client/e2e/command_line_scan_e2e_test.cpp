// The client run by a script with no display: a scan started from the command line against the
// real headless server on SANE's test backend, and against a server that is gone; and the demo's
// client settings as scripts/run-demo.sh writes them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/client/e2e/client_sandbox.h"
#include "tests/server/e2e/server_process.h"
#include "tests/source_tree.h"

namespace norvane::testing {
namespace {

namespace fs = std::filesystem;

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
    std::ostringstream command;
    command << (sourceTree() / "scripts/demo-client-settings.sh").string() << " '"
            << client.configFolder().string() << "' " << port << " '" << client.scans().string()
            << "'";
    ASSERT_EQ(std::system(command.str().c_str()), 0) << command.str();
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
