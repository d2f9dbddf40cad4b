#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/wire.h"
#include "common/wire_error.h"
#include "tests/eventually.h"
#include "tests/free_port.h"
#include "tests/server/e2e/server_process.h"
#include "tests/server/scanjob/scan_job_client.h"

namespace norvane::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(HeadlessServerTest, StartupReportInOrderWithLogOn) {
    ServerProcess server({.logEnabled = true});
    const auto entries = server.logEntries();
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
        channel.writeInteger(999);
        EXPECT_THROW(channel.readInteger(), PeerClosedError);
    }
    EXPECT_EQ(server.stop(), 0);
    EXPECT_FALSE(fs::exists(server.tempFolder() / "NorvaneServer.log"));
    EXPECT_TRUE(fs::exists(server.tempFolder().parent_path() / "config" / "Keldor Works" /
                           "NorvaneSRV.conf"));
}

// Waits until the activity log holds `entry` at least `count` times.
void awaitLogEntries(const ServerProcess& server, const std::string& entry, long count) {
    EXPECT_TRUE(eventually([&] {
        const auto entries = server.logEntries();
        return std::count(entries.begin(), entries.end(), entry) >= count;
    })) << "the activity log did not reach "
        << count << " times \"" << entry << "\"";
}

void awaitDisconnects(const ServerProcess& server, long count) {
    awaitLogEntries(server, "Disconnected", count);
}

// Waits until the server has taken `count` connections into service.
void awaitConnectionsInService(const ServerProcess& server, long count) {
    awaitLogEntries(server, "=========== Start execution ===========", count);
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
    ServerProcess server({.logEnabled = true});
    auto first = server.connect();
    WireChannel firstChannel(*first);
    firstChannel.writeLine("Norvane Pro");
    awaitConnectionsInService(server, 1);
    for (int i = 0; i < 200; ++i) {
        auto extra = server.connect();
        WireChannel extraChannel(*extra);
        EXPECT_THROW(extraChannel.readInteger(), WireError);
    }
    firstChannel.writeInteger(999);
    EXPECT_THROW(firstChannel.readInteger(), PeerClosedError);
    EXPECT_EQ(server.stop(), 0);
}

TEST(HeadlessServerTest, BusyPortIsReportedWithANonZeroExit) {
    ServerProcess first;
    const std::string program = (programFolder() / "NorvaneProSRV").string();
    const std::string port = std::to_string(first.port());
    const std::string sandbox = first.tempFolder().string();
    const std::string command = "TEMP='" + sandbox + "' XDG_CONFIG_HOME='" + sandbox +
                                "' XDG_STATE_HOME='" + sandbox + "' '" + program +
                                "' --headless --escl-port 0 --port " + port + " 2>&1";
    FILE* output = ::popen(command.c_str(), "r");
    ASSERT_NE(output, nullptr);
    char text[512] = {};
    const std::size_t length = std::fread(text, 1, sizeof text - 1, output);
    const int status = ::pclose(output);
    EXPECT_NE(WEXITSTATUS(status), 0);
    EXPECT_NE(std::string(text, length).find("Address and port are already in use"),
              std::string::npos)
        << text;
}

using Clock = std::chrono::steady_clock;

// Asks for the scanner list on a fresh connection until the server takes it; returns how long
// that took, or nothing when it never did within `patience`.
std::optional<Clock::duration> timeUntilServed(const ServerProcess& server,
                                               std::chrono::seconds patience) {
    const auto started = Clock::now();
    const bool served = eventually(
        [&] {
            try {
                auto client = server.connect();
                WireChannel channel(*client);
                channel.writeLine("Norvane Pro");
                channel.writeInteger(21);
                const std::int32_t lines = channel.readInteger();
                for (std::int32_t i = 0; i <= lines; ++i) {
                    channel.readLine();
                }
                channel.writeInteger(999);
                return true;
            } catch (const WireError&) {
                return false;
            }
        },
        patience);
    return served ? std::optional<Clock::duration>(Clock::now() - started) : std::nullopt;
}

std::string scanJobBytes(std::int32_t mode, const std::string& fileType, std::int32_t dpi,
                         std::int32_t pixelType) {
    struct Collect : ByteStream {
        std::string bytes;
        void writeAll(std::span<const std::byte> data) override {
            bytes.append(reinterpret_cast<const char*>(data.data()), data.size());
        }
        std::size_t readSome(std::span<std::byte>) override { throw PeerClosedError(); }
        void close() override {}
    } collect;
    WireChannel channel(collect);
    channel.writeLine("Norvane");
    auto header = scanJobHeader(fileType, mode, "test:0");
    header.resolution = dpi;
    header.pixelType = pixelType;
    protocol::writeScanJobHeader(channel, header);
    return collect.bytes;
}

std::string integerBytes(std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    return {static_cast<char>(bits >> 24), static_cast<char>(bits >> 16),
            static_cast<char>(bits >> 8), static_cast<char>(bits)};
}

// A client that goes silent at any point of its exchange loses the only connection slot after
// the read limit (or the page wait, between flatbed pages); the next client is then served.
TEST(HeadlessServerTest, ASilentClientLosesTheSlotAfterItsTimeLimit) {
    ServerProcess server({.logEnabled = true}, {"--read-timeout", "0.3", "--page-timeout", "0.8"});
    const std::string job = scanJobBytes(protocol::kFlatbedPages, "PDF", 50, server::kPixelGray);
    struct Case {
        const char* what;
        std::string sent;
    };
    const Case cases[] = {
        {"nothing", ""},
        {"half a greeting", "Norv"},
        {"half a job header", job.substr(0, job.size() - 3)},
        {"no command code", "Norvane Pro\r\n"},
        {"half a parameter block", "Norvane Pro\r\n" + integerBytes(23) + integerBytes(56) + "abc"},
        {"no page request of a flatbed document", job},
    };
    long disconnects = 0;
    for (const auto& [what, sent] : cases) {
        auto stalled = server.connect();
        WireChannel channel(*stalled);
        channel.writeRawText(sent);
        awaitConnectionsInService(server, disconnects + 1);
        const auto served = timeUntilServed(server, std::chrono::seconds(10));
        ASSERT_TRUE(served.has_value()) << what;
        EXPECT_LT(*served, std::chrono::seconds(3)) << what;
        EXPECT_THROW(channel.readLine(), WireError) << what << ": the server closed it";
        disconnects += 2;
        awaitDisconnects(server, disconnects);
    }
    EXPECT_EQ(server.stop(), 0);
}

// A client that stops reading a large file: the send makes no progress, and after the send limit
// the connection ends, its job file is removed and the next client is served.
TEST(HeadlessServerTest, AClientThatStopsReadingLosesTheSlotAfterTheSendLimit) {
    ServerProcess server({}, {"--send-timeout", "0.5"});
    auto stalled = server.connect();
    WireChannel(*stalled).writeRawText(
        scanJobBytes(protocol::kSingleImage, "BMP", 300, server::kPixelRgb));
    const auto served = timeUntilServed(server, std::chrono::seconds(20));
    ASSERT_TRUE(served.has_value());
    EXPECT_FALSE(fs::exists(server.jobFolder() / "temp.bmp"));
    EXPECT_EQ(server.stop(), 0);
}

// SIGTERM while a flatbed document waits for its next page: the process ends promptly and
// removes the document's file.
TEST(HeadlessServerTest, StopDuringAJobEndsPromptlyAndLeavesNoJobFile) {
    ServerProcess server;
    auto client = server.connect();
    WireChannel channel(*client);
    channel.writeRawText(scanJobBytes(protocol::kFlatbedPages, "PDF", 50, server::kPixelGray));
    channel.writeRawText("y");
    ASSERT_EQ(channel.readLine(), "havepage");
    const fs::path jobFolder = server.jobFolder();
    ASSERT_TRUE(fs::exists(jobFolder / "temp.pdf")) << "the document holds its file";
    const auto started = Clock::now();
    EXPECT_EQ(server.stop(), 0);
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(5));
    EXPECT_FALSE(fs::exists(jobFolder)) << "the job folder goes with the server";
}

// The log becomes unwritable while the server runs: every client is still answered, and the
// fault is reported once on standard error.
TEST(HeadlessServerTest, ALogFaultCostsNoClientItsAnswerAndIsReportedOnce) {
    ServerProcess server({.logEnabled = true});
    const fs::path log = server.tempFolder() / "NorvaneServer.log";
    fs::remove(log);
    fs::create_directory(log);
    for (int i = 0; i < 3; ++i) {
        const auto served = timeUntilServed(server, std::chrono::seconds(5));
        EXPECT_TRUE(served.has_value()) << "connection " << i;
    }
    EXPECT_EQ(server.stop(), 0);
    const std::string errors = server.standardError();
    const auto first = errors.find("Unable to write to " + log.string());
    EXPECT_NE(first, std::string::npos) << errors;
    EXPECT_EQ(first, errors.rfind("Unable to write to ")) << errors;
}

// Scanner names come from the network and go into the log: an entry is cut to 1,024 bytes.
TEST(HeadlessServerTest, LogEntriesFromTheNetworkAreCut) {
    ServerProcess server({.logEnabled = true});
    {
        auto client = server.connect();
        WireChannel channel(*client);
        channel.writeLine("Norvane Pro");
        channel.writeInteger(24);
        channel.writeLine(std::string(16000, 'n'));
        channel.writeInteger(999);
        EXPECT_THROW(channel.readInteger(), PeerClosedError);
    }
    EXPECT_EQ(server.stop(), 0);
    const auto entries = server.logEntries();
    const auto opening = std::find_if(entries.begin(), entries.end(), [](const std::string& entry) {
        return entry.starts_with("Opening ");
    });
    ASSERT_NE(opening, entries.end());
    EXPECT_EQ(opening->size(), 1024u);
    EXPECT_THAT(entries, Contains("Failed to open DS"));
}

// A peer that makes the server log at its own pace (unknown scanner names, as fast as it can
// send them) gets a bounded number of entries, and the log notes what it left out.
TEST(HeadlessServerTest, AConnectionThatFloodsTheLogGetsABoundedNumberOfEntries) {
    constexpr int kNames = 1500;
    ServerProcess server({.logEnabled = true});
    const auto started = Clock::now();
    {
        auto client = server.connect();
        WireChannel channel(*client);
        channel.writeLine("Norvane Pro");
        for (int i = 0; i < kNames; ++i) {
            channel.writeInteger(24);
            channel.writeLine("no such scanner " + std::to_string(i));
        }
        channel.writeInteger(999);
        EXPECT_THROW(channel.readInteger(), PeerClosedError);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    EXPECT_EQ(server.stop(), 0);
    const auto entries = server.logEntries();
    const auto opening =
        std::count_if(entries.begin(), entries.end(),
                      [](const std::string& entry) { return entry.starts_with("Opening "); });
    // 200 at once, then 20 a second, of the two or more entries each name costs.
    EXPECT_LT(opening, 200 + 20 * (seconds + 1)) << seconds << " s";
    EXPECT_GT(opening, 50);
    EXPECT_THAT(entries, Contains(::testing::StartsWith("Left out ")));
    EXPECT_LT(fs::file_size(server.tempFolder() / "NorvaneServer.log"), 1024u * 1024u);
}

TEST(HeadlessServerTest, HelpNamesEveryOption) {
    const std::string command = "'" + (programFolder() / "NorvaneProSRV").string() + "' --help";
    FILE* output = ::popen(command.c_str(), "r");
    ASSERT_NE(output, nullptr);
    std::string text;
    char chunk[4096];
    for (std::size_t got = 0; (got = std::fread(chunk, 1, sizeof chunk, output)) > 0;) {
        text.append(chunk, got);
    }
    EXPECT_EQ(WEXITSTATUS(::pclose(output)), 0);
    for (const char* option : {"--headless",     "--port",
                               "--escl-port",    "--allow",
                               "--no-announce",  "--read-timeout",
                               "--page-timeout", "--send-timeout",
                               "--stop-timeout", "--escl-job-timeout",
                               "--log",          "--config",
                               "--version",      "--escl-tls-cert",
                               "--escl-tls-key", "--no-escl-tls",
                               "--listen",       "--http-host",
                               "--web-storage",  "--web-storage-per-address"}) {
        EXPECT_NE(text.find(option), std::string::npos) << option;
    }
}

void awaitStandardError(const ServerProcess& server, const std::string& text) {
    EXPECT_TRUE(eventually([&] { return server.standardError().find(text) != std::string::npos; }))
        << "the server did not report \"" << text << "\"; it said: " << server.standardError();
}

TEST(HeadlessServerTest, VersionIsTheEmbeddedOne) {
    const std::string command = "'" + (programFolder() / "NorvaneProSRV").string() + "' --version";
    FILE* output = ::popen(command.c_str(), "r");
    ASSERT_NE(output, nullptr);
    char text[256] = {};
    const std::size_t length = std::fread(text, 1, sizeof text - 1, output);
    EXPECT_EQ(WEXITSTATUS(::pclose(output)), 0);
    EXPECT_EQ(std::string(text, length), "NorvaneProSRV 2.3.7.0\n");
}

// A settings file as an administrator writes it, for --config.
std::string settingsFile(const std::string& name, const std::string& text) {
    const fs::path path = fs::temp_directory_path() /
                          ("norvane-headless-" + std::to_string(::getpid()) + "-" + name + ".conf");
    std::ofstream(path) << text;
    return path.string();
}

// The allow list, from the command line, the settings file or the user settings; the test
// connects from 127.0.0.1, which the dual-stack socket sees as ::ffff:127.0.0.1.
TEST(HeadlessServerTest, AllowListServesListedClientsAndRefusesOthers) {
    struct Case {
        std::vector<std::string> arguments;
        std::string settings;
        bool served;
    };
    const std::string blanksAndCommas =
        settingsFile("blanks", "# served\nallow = 10.0.0.5, 127.0.0.1 fd00::/8\nlog = 1\n");
    const std::string otherHost =
        settingsFile("other", "allow = 10.0.0.5  192.168.1.0/24\nlog = 1\n");
    const std::string noList = settingsFile("none", "log = 1\n");
    const Case cases[] = {
        // Without any list, the local network (loopback among it) is served.
        {{}, "", true},
        {{"--allow", "any"}, "", true},
        // The settings file's list, in place of the user settings' ...
        {{"--config", blanksAndCommas}, "AllowedClients=::1", true},
        {{"--config", otherHost}, "AllowedClients=127.0.0.1", false},
        // ... which a file without a list does not bring back.
        {{"--config", noList}, "AllowedClients=127.0.0.2", true},
        {{"--allow", "127.0.0.2"}, "", false},
        {{"--allow=10.0.0.0/8,127.0.0.0/8"}, "", true},
        {{}, "AllowedClients=::1, 127.0.0.2", false},
        {{}, "AllowedClients=127.0.0.1/32", true},
        {{"--allow", "127.0.0.1"}, "AllowedClients=::1", true},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(::testing::PrintToString(testCase.arguments) + " " + testCase.settings);
        ServerProcess server({.logEnabled = true, .settings = testCase.settings},
                             testCase.arguments);
        auto client = server.connect();
        WireChannel channel(*client);
        const auto askForScanners = [&channel] {
            channel.writeLine("Norvane Pro");
            channel.writeInteger(21);
            return channel.readInteger();
        };
        if (testCase.served) {
            EXPECT_EQ(askForScanners(), 3);
            channel.writeInteger(999);
            client->close();
            awaitDisconnects(server, 1);
            EXPECT_THAT(server.standardError(), Not(HasSubstr("Refused")));
        } else {
            // Closed before a byte is read: the writes may already fail.
            EXPECT_THROW(askForScanners(), WireError);
            const std::string refusal = "Refused connection from 127.0.0.1: not an allowed client";
            // Standard error and the activity log are written one after the other.
            awaitStandardError(server, refusal);
            awaitLogEntries(server, refusal, 1);
        }
        EXPECT_EQ(server.stop(), 0);
    }
    for (const auto& file : {blanksAndCommas, otherHost, noList}) {
        fs::remove(file);
    }
}

// Whether a TCP connection to the address and port is taken (an allow-list may still close it).
bool reaches(const std::string& address, std::uint16_t port) {
    try {
        TcpStream::connect(address, port);
        return true;
    } catch (const WireError&) {
        return false;
    }
}

// Bound to chosen addresses, the server takes connections there only: on the Norvane port, the
// eSCL base port and the port of a scanner of its own (SANE's test:0, the base port plus one on a
// first start), which is bound once the scanner has been seen.
TEST(HeadlessServerTest, ListensOnTheChosenAddressesOnly) {
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> reached;
        std::vector<std::string> refused;
    };
    const std::string fromFile = settingsFile("listen", "listen = 127.0.0.2, ::1\n");
    const Case cases[] = {
        // Without the option, every address.
        {{}, {"127.0.0.1", "127.0.0.2", "::1"}, {}},
        {{"--listen", "127.0.0.1"}, {"127.0.0.1"}, {"127.0.0.2", "::1"}},
        {{"--config", fromFile}, {"127.0.0.2", "::1"}, {"127.0.0.1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const std::uint16_t esclPort = freeLoopbackPort();
        std::vector<std::string> arguments{"--escl-port", std::to_string(esclPort)};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        ServerProcess server({}, arguments);
        const std::uint16_t ports[] = {server.port(), esclPort,
                                       static_cast<std::uint16_t>(esclPort + 1)};
        const std::string& served = c.reached.front();
        eventually([&] { return reaches(served, ports[2]); });
        for (const std::uint16_t port : ports) {
            for (const auto& address : c.reached) {
                EXPECT_TRUE(reaches(address, port)) << address << " port " << port;
            }
            for (const auto& address : c.refused) {
                EXPECT_FALSE(reaches(address, port)) << address << " port " << port;
            }
        }
        EXPECT_EQ(server.stop(), 0);
    }
    fs::remove(fromFile);
}

// A host name, or an address of no interface of this host, ends the start with a message that
// names it; the server runs in a folder of its own, as in ServerProcess.
TEST(HeadlessServerTest, AnAddressToListenOnThatIsNoneOrNotLocalStopsTheStart) {
    const fs::path root =
        fs::temp_directory_path() / ("norvane-headless-listen-" + std::to_string(::getpid()));
    fs::create_directories(root);
    // A word that is no address is a mistake in the options (2), a foreign address a failure to
    // listen (1).
    const struct {
        const char* address;
        int exitCode;
    } cases[] = {{"scanhost", 2}, {"192.0.2.1", 1}};
    for (const auto& [address, exitCode] : cases) {
        SCOPED_TRACE(address);
        const std::string command =
            "cd '" + root.string() + "' && TEMP=. XDG_CONFIG_HOME=. XDG_STATE_HOME=. '" +
            (programFolder() / "NorvaneProSRV").string() +
            "' --no-announce --port 0 --escl-port 0 --listen " + address + " 2>&1";
        FILE* output = ::popen(command.c_str(), "r");
        ASSERT_NE(output, nullptr);
        char text[4096] = {};
        const std::size_t length = std::fread(text, 1, sizeof text - 1, output);
        EXPECT_EQ(WEXITSTATUS(::pclose(output)), exitCode);
        EXPECT_THAT(std::string(text, length), HasSubstr(address));
        EXPECT_THAT(std::string(text, length), Not(HasSubstr("listening on port")));
    }
    fs::remove_all(root);
}

TEST(HeadlessServerTest, MistypedAllowListStopsTheStart) {
    EXPECT_THROW(ServerProcess({.settings = "AllowedClients=127.0.0.1, scanroom"}),
                 std::runtime_error);
}

}  // namespace
}  // namespace norvane::testing
