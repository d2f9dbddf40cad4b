/*
 * Drives serveConnection over an in-memory stream and checks which service a greeting selects and
 * what happens when the connection ends. The harness passes in a fake scanner, a log and two
 * replaceable callbacks that record the hand-over instead of doing the work. Whatever the service
 * does, the scanner must be shut down, the stream closed and the last log entry attempted. Tests
 * replace a callback before calling run(), because the services are put together there.
 */
#include "server/connection/connection_entry.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>

#include "common/job_folder.h"
#include "common/wire_error.h"
#include "tests/common/captured_standard_error.h"
#include "tests/common/memory_stream.h"
#include "tests/fakes/fake_scanner.h"

namespace norvane::server {
namespace {

using testing::CapturedStandardError;
using testing::FakeScanner;
using testing::MemoryStream;

// Encodes a wire integer, high byte first: 21 becomes 00 00 00 15 in hex. The shifts work on the
// unsigned value, so the sign bit is not smeared into the upper bytes.
std::string integer(std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    return {static_cast<char>(bits >> 24), static_cast<char>(bits >> 16),
            static_cast<char>(bits >> 8), static_cast<char>(bits)};
}

// Runs one connection with recording hand-overs.
struct Harness {
    FakeScanner scanner;
    std::vector<std::string> log;
    std::vector<std::string> handedOver;
    // Both default callbacks capture this, so a copied Harness would still record into the
    // original one. The tests build each harness in place.
    std::function<void(WireChannel&)> scanJob = [this](WireChannel&) {
        handedOver.push_back("scan job");
    };
    std::function<void(WireChannel&, std::int32_t, const std::filesystem::path&)> commandLoop =
        [this](WireChannel&, std::int32_t code, const std::filesystem::path& image) {
            handedOver.push_back("commands " + std::to_string(code) + " " +
                                 image.filename().string());
        };

    // Hands the stream back after the connection has ended, so that a test can look at the output
    // and the number of closes.
    MemoryStream run(const std::string& input) {
        MemoryStream stream(input);
        const ConnectionServices services{scanner,
                                          [this](std::string_view text) { log.emplace_back(text); },
                                          scanJob, commandLoop, std::nullopt};
        serveConnection(stream, services);
        return stream;
    }
};

// Only the exact word "Norvane", ended by CRLF or LF, starts a scan job. Another case, a trailing
// space or more text leads to the command loop. Its first code has already been read from the
// stream by then and is passed as an argument, even when it is 999.
TEST(ConnectionEntryTest, GreetingChoosesTheService) {
    const std::pair<std::string, std::string> cases[] = {
        {"Norvane\r\n", "scan job"},
        {"Norvane\n", "scan job"},
        {"Norvane Pro\r\n" + integer(21), "commands 21 temp.bmp"},
        {"norvane\r\n" + integer(999), "commands 999 temp.bmp"},
        {"Norvane \r\n" + integer(1), "commands 1 temp.bmp"},
    };
    for (const auto& [input, service] : cases) {
        Harness harness;
        const auto stream = harness.run(input);
        EXPECT_EQ(harness.handedOver, std::vector<std::string>{service}) << input;
        EXPECT_EQ(harness.log, (std::vector<std::string>{"=========== Start execution ===========",
                                                         "Disconnected"}));
        EXPECT_TRUE(stream.output.empty()) << "nothing is written before the greeting";
    }
}

// Covers connections that end before a service starts and services that throw, both with a wire
// error and with an unrelated exception. No exception may leave serveConnection, as it would fail
// the test here.
TEST(ConnectionEntryTest, EndStepsRunOnceInOrderHoweverTheServiceEnds) {
    struct Case {
        const char* name;
        std::string input;
        std::function<void(WireChannel&)> scanJob;
    };
    const Case cases[] = {
        {"closed before the greeting", "", nullptr},
        {"closed inside the greeting", "Norv", nullptr},
        {"closed before the first code", "Norvane Pro\r\n\0\0", nullptr},
        {"over-long greeting", std::string(20000, 'x'), nullptr},
        {"service fails", "Norvane\r\n", [](WireChannel& channel) { channel.readInteger(); }},
        {"service throws something else", "Norvane\r\n",
         [](WireChannel&) { throw std::runtime_error("unexpected"); }},
    };
    for (const auto& testCase : cases) {
        Harness harness;
        // An empty std::function tests false, so a nullptr entry keeps the recording default.
        if (testCase.scanJob) {
            harness.scanJob = testCase.scanJob;
        }
        // Must exist before the connection runs, or the reason would go to the real standard
        // error.
        const CapturedStandardError standardError;
        const auto stream = harness.run(testCase.input);
        // The reason, for the administrator: one line, the activity log unchanged.
        const std::string reason = standardError.text();
        EXPECT_NE(reason.find(": connection ended: "), std::string::npos) << testCase.name;
        EXPECT_EQ(std::count(reason.begin(), reason.end(), '\n'), 1) << testCase.name;
        EXPECT_EQ(harness.scanner.teardowns, 1) << testCase.name;
        // The presets come first even when the client closes without sending a greeting.
        EXPECT_EQ(harness.scanner.calls.front(), "applyConnectionPresets") << testCase.name;
        // Takes the last four calls, so it needs at least that many recorded. The order matters:
        // the source is stopped and closed before its manager is closed and unloaded.
        const std::vector<std::string> lastCalls(harness.scanner.calls.end() - 4,
                                                 harness.scanner.calls.end());
        EXPECT_EQ(lastCalls,
                  (std::vector<std::string>{"stopSource", "closeSource", "closeSourceManager",
                                            "unloadSourceManager"}))
            << testCase.name;
        EXPECT_EQ(stream.closes, 1) << testCase.name;
        EXPECT_EQ(harness.log.back(), "Disconnected") << testCase.name;
        // Just the start and "Disconnected" entries; the reason for the failure stays out of this
        // log.
        EXPECT_EQ(harness.log.size(), 2u) << testCase.name;
    }
}

TEST(ConnectionEntryTest, AServiceThatEndsNormallyLeavesStandardErrorAlone) {
    Harness harness;
    const CapturedStandardError standardError;
    harness.run("Norvane Pro\r\n" + integer(21));
    EXPECT_EQ(standardError.text(), "");
}

// A log that cannot be written (full or unwritable folder) must not cost the client its service
// nor skip the end steps.
TEST(ConnectionEntryTest, ALogThatFailsCostsNothingButItsEntries) {
    Harness harness;
    MemoryStream stream("Norvane Pro\r\n" + integer(21));
    // Built by hand because run() always installs the recording log, while this test needs one
    // that throws on every entry.
    const ConnectionServices services{
        harness.scanner,
        [](std::string_view) { throw std::runtime_error("Unable to write to the log"); },
        harness.scanJob, harness.commandLoop, std::nullopt};
    EXPECT_NO_THROW(serveConnection(stream, services));
    EXPECT_EQ(harness.handedOver, std::vector<std::string>{"commands 21 temp.bmp"});
    EXPECT_EQ(harness.scanner.teardowns, 1);
    EXPECT_EQ(stream.closes, 1);
}

TEST(ConnectionEntryTest, TemporaryImageFileIsInTheJobFolderInsideTemp) {
    // mkdtemp writes the final name over the X characters, so it needs the string's own writable
    // buffer, and temp then holds the real path.
    std::string temp = (std::filesystem::temp_directory_path() / "norvane-entry-XXXXXX").string();
    ASSERT_NE(::mkdtemp(temp.data()), nullptr);
    ::setenv("TEMP", temp.c_str(), 1);
    Harness harness;
    std::filesystem::path seen;
    // Replaces the recording loop, which keeps only the file name, because the full path is needed
    // here.
    harness.commandLoop = [&seen](WireChannel&, std::int32_t, const std::filesystem::path& image) {
        seen = image;
    };
    harness.run("Norvane Pro\r\n" + integer(21));
    // Compared while TEMP still points to the test's directory. The second check shows that the
    // job folder lies directly inside it.
    EXPECT_EQ(seen, jobFolder() / "temp.bmp");
    EXPECT_EQ(seen.parent_path().parent_path(), temp);
    // The job folder goes first, while TEMP is still set; then the variable and the directory
    // around it are removed.
    removeJobFolder();
    ::unsetenv("TEMP");
    std::filesystem::remove_all(temp);
}

}  // namespace
}  // namespace norvane::server
