/*
 * Checks a running server from outside: what it writes to its log, how it answers or cuts
 * connections, and which exit code it gives. Most tests start a ServerProcess, talk to it over a
 * WireChannel and then compare the log entries, whose order is part of what is tested. Helpers
 * wait for the log to show that one connection has ended before the next is opened, since the
 * expected entries would otherwise mix. The last test starts a second server through the shell on
 * a port that is already taken.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "common/wire.h"
#include "common/wire_error.h"
#include "tests/server/e2e/server_process.h"

namespace norvane::testing {
namespace {

namespace fs = std::filesystem;

TEST(HeadlessServerTest, StartupReportInOrderWithLogOn) {
    ServerProcess server({.logEnabled = true});
    const auto entries = server.logEntries();
    // An ASSERT, since the indexed checks up to entries[11] would read past the end of a shorter
    // list.
    ASSERT_EQ(entries.size(), 12u);
    EXPECT_EQ(entries[0], "Server started");
    EXPECT_TRUE(entries[1].starts_with("Computer:  "));
    EXPECT_TRUE(entries[2].starts_with("User:  "));
    EXPECT_EQ(entries[3], "System directory:  ");
    EXPECT_EQ(entries[4], "Windows directory:  ");
    EXPECT_EQ(entries[5], "Environment Strings:");
    EXPECT_TRUE(entries[6].starts_with("OS=")) << entries[6];
    EXPECT_TRUE(entries[6].ends_with(" ")) << "the trailing blank is kept";
    EXPECT_TRUE(entries[10].starts_with("Operation system: "));
    EXPECT_EQ(entries[11], "Server version: 2.3.7.0");
    EXPECT_EQ(server.stop(), 0);
}

TEST(HeadlessServerTest, NothingIsLoggedWithoutTheSwitchAndItsSettingsStoreIsCreated) {
    ServerProcess server;
    {
        auto client = server.connect();
        WireChannel channel(*client);
        channel.writeLine("Norvane Pro");
        // 999 is a code the server does not list, so it closes the connection without an answer
        // and the read below meets the end of the stream.
        channel.writeInteger(999);
        EXPECT_THROW(channel.readInteger(), PeerClosedError);
    }
    EXPECT_EQ(server.stop(), 0);
    EXPECT_FALSE(fs::exists(server.tempFolder() / "NorvaneServer.log"));
    EXPECT_TRUE(fs::exists(server.tempFolder().parent_path() / "config" / "Keldor Works" /
                           "NorvaneSRV.conf"));
}

// Waits until the server has logged the end of `count` connections.
void awaitDisconnects(const ServerProcess& server, long count) {
    // Polls for at most 250 × 20 ms, about 5 seconds of sleeping, before giving up.
    for (int attempt = 0; attempt < 250; ++attempt) {
        const auto entries = server.logEntries();
        if (std::count(entries.begin(), entries.end(), "Disconnected") >= count) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // FAIL needs a function returning void and leaves only this helper; the calling test carries
    // on.
    FAIL() << "the server did not end " << count << " connections";
}

TEST(HeadlessServerTest, ClientThatClosesEarlyIsLoggedAndTheNextIsServed) {
    ServerProcess server({.logEnabled = true});
    server.connect()->close();
    awaitDisconnects(server, 1);
    {
        // An over-long greeting line.
        auto client = server.connect();
        WireChannel channel(*client);
        channel.writeRawText(std::string(20000, 'x'));
        EXPECT_THROW(channel.readInteger(), WireError);
    }
    awaitDisconnects(server, 2);
    {
        // A peer that vanishes in the middle of its greeting.
        auto client = server.connect();
        // No line end follows, so the greeting is still incomplete when the client is destroyed at
        // the end of the block.
        WireChannel(*client).writeRawText("Norv");
    }
    awaitDisconnects(server, 3);
    auto client = server.connect();
    WireChannel channel(*client);
    channel.writeLine("Norvane Pro");
    channel.writeInteger(999);
    EXPECT_THROW(channel.readInteger(), PeerClosedError);
    client.reset();
    EXPECT_EQ(server.stop(), 0);

    const auto entries = server.logEntries();
    // Skips the 12 entries of the startup report, the number the first test asserts.
    const std::vector<std::string> connectionEntries(entries.begin() + 12, entries.end());
    const std::string start = "=========== Start execution ===========";
    // Each connection: its start, its end; the last one names the unlisted code in between.
    const std::vector<std::string> expected{
        start,         "Disconnected", start, "Disconnected",
        start,         "Disconnected", start, "Unknown command!!! - Disconnecting",
        "Disconnected"};
    EXPECT_EQ(connectionEntries, expected);
}

TEST(HeadlessServerTest, FloodOfConnectionsWhileOneIsServedLeavesItUndisturbed) {
    ServerProcess server;
    auto first = server.connect();
    WireChannel firstChannel(*first);
    firstChannel.writeLine("Norvane Pro");
    // Gives the server time to take up the first connection before the flood begins.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (int i = 0; i < 200; ++i) {
        auto extra = server.connect();
        WireChannel extraChannel(*extra);
        EXPECT_THROW(extraChannel.readInteger(), WireError);
    }
    // The first connection still works after 200 others: its unlisted code is read and answered by
    // the usual close.
    firstChannel.writeInteger(999);
    EXPECT_THROW(firstChannel.readInteger(), PeerClosedError);
    EXPECT_EQ(server.stop(), 0);
}

TEST(HeadlessServerTest, BusyPortIsReportedWithANonZeroExit) {
    ServerProcess first;
    const std::string program = (programFolder() / "NorvaneProSRV").string();
    const std::string port = std::to_string(first.port());
    const std::string sandbox = first.tempFolder().string();
    // The quotes keep paths with blanks in one piece, and 2>&1 is needed because popen reads
    // standard output only.
    const std::string command = "TEMP='" + sandbox + "' XDG_CONFIG_HOME='" + sandbox + "' '" +
                                program + "' --headless --port " + port + " 2>&1";
    FILE* output = ::popen(command.c_str(), "r");
    ASSERT_NE(output, nullptr);
    char text[512] = {};
    // Reads at most 511 bytes, so the zero-filled buffer stays terminated for the failure message.
    const std::size_t length = std::fread(text, 1, sizeof text - 1, output);
    const int status = ::pclose(output);
    EXPECT_NE(WEXITSTATUS(status), 0);
    EXPECT_NE(std::string(text, length).find("Address and port are already in use"),
              std::string::npos)
        << text;
}

}  // namespace
}  // namespace norvane::testing
