// The client run by a script with no display: a scan started from the command line against the
// real headless server on SANE's test backend, and against a server that is gone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/client/e2e/client_sandbox.h"
#include "tests/server/e2e/server_process.h"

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

}  // namespace
}  // namespace norvane::testing
