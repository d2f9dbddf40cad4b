/*
 * Plays a client against CommandService: a ClientScript holds the bytes the client sends,
 * connect() runs one connection over a MemoryStream, and the tests check the reply bytes, the log,
 * the calls made on a FakeScanner and the temporary image file. The service, scanner and log last
 * for the whole test, while each connect() starts a new stream, so a test with several connections
 * can tell what the service keeps from what ends with a connection. The first code is passed in
 * separately, and the script holds whatever follows it.
 */
#include "server/command/command_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "common/wire_error.h"
#include "tests/common/memory_stream.h"
#include "tests/fakes/calls_in_order.h"
#include "tests/fakes/fake_scanner.h"
#include "tests/server/command/client_script.h"

namespace norvane::server {
namespace {

using norvane::testing::CallsInOrder;
using norvane::testing::ClientScript;
using norvane::testing::encodeRecord;
using norvane::testing::FakeScanner;
using norvane::testing::MemoryStream;
using namespace protocol;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// What the server sent, read back the way a client reads it. The stream hands out one byte at a
// time, so its position tells how much was read.
class Replies {
  public:
    // The channel is built on stream_, so stream_ has to stay declared before channel_.
    explicit Replies(std::string bytes) : stream_(std::move(bytes), 1), channel_(stream_) {}
    std::int32_t integer() { return channel_.readInteger(); }
    std::string line() { return channel_.readLine(); }
    std::string raw(std::int32_t length) { return channel_.readRawText(length); }
    // Checked after the last expected reply, this also catches bytes sent beyond it.
    bool atEnd() const { return stream_.position == stream_.input.size(); }

  private:
    MemoryStream stream_;
    WireChannel channel_;
};

class CommandServiceTest : public ::testing::Test {
  protected:
    // The folder bears the test's name, so tests run in parallel processes do not share a
    // temporary file. Just the path of the image is set here; the file itself is absent unless a
    // test or the service writes it.
    void SetUp() override {
        folder = std::filesystem::path(::testing::TempDir()) /
                 ("command_service_" +
                  std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        temporaryImageFile = folder / "temp.bmp";
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // One command connection: `firstCode` as read by the connection entry, then `rest`.
    // Failures are left to the caller, as the connection entry gets them. Bytes go in one at a
    // time, so the stream's position shows what the server left unread.
    MemoryStream& connect(std::int32_t firstCode, const ClientScript& rest) {
        // Assigns to the fixture's stream instead of a local one, so output, position and closes
        // can still be checked after RunCommandLoop has thrown. The assignment also drops the
        // previous connection's output.
        stream = MemoryStream(rest.bytes(), 1);
        WireChannel channel(stream);
        service.RunCommandLoop(channel, firstCode, temporaryImageFile);
        return stream;
    }
    // Works on a copy of the output, so reading replies leaves the stream's own state alone. The
    // object is built directly in the caller's variable, which keeps channel_ on its own stream_.
    Replies replies() const { return Replies(stream.output); }

    // Declared before the service, which is constructed with the scanner and logs into `log`. The
    // log grows over connections until a test clears it.
    FakeScanner scanner;
    std::vector<std::string> log;
    CommandService service{scanner, [this](std::string_view text) { log.emplace_back(text); }};
    std::filesystem::path folder;
    std::filesystem::path temporaryImageFile;
    MemoryStream stream;
};

TEST_F(CommandServiceTest, ScannersListCountsTheLeadingEmptyLine) {
    struct Case {
        std::vector<std::string> sources;
        std::string wire;
    };
    // The count takes in the leading empty line but not the closing dot: two names give 3, none
    // gives 1. A name that starts with a dot gets a second one, so no name can pass for the
    // closing line. The explicit length 4 is needed because the literals begin with zero bytes.
    const Case cases[] = {
        {{"Fake Scanner A", "Fake Scanner B"},
         std::string("\0\0\0\3", 4) + "\r\nFake Scanner A\r\nFake Scanner B\r\n.\r\n"},
        {{}, std::string("\0\0\0\1", 4) + "\r\n.\r\n"},
        {{".hidden"}, std::string("\0\0\0\2", 4) + "\r\n..hidden\r\n.\r\n"},
    };
    for (const auto& c : cases) {
        scanner.sources = c.sources;
        connect(C_ScannersList, ClientScript().integer(kEndCode));
        EXPECT_EQ(stream.output, c.wire);
        // The end code finishes the loop without the server closing the stream, unlike an unlisted
        // code.
        EXPECT_EQ(stream.closes, 0);
    }
    // The list is exact: the end code leaves no line of its own.
    EXPECT_THAT(log, ElementsAre("C_ScannersList", "C_ScannersList", "C_ScannersList"));
}

TEST_F(CommandServiceTest, UnlistedCodesEndTheConnectionUnanswered) {
    struct Case {
        std::int32_t firstCode;
        ClientScript rest;
        std::size_t answered;  // bytes sent before the unlisted code
    };
    // The end code counts as unlisted when it is the first code of a connection. In the last two
    // cases C_State is answered with 4 bytes before the unlisted 0 or -1 arrives.
    const Case cases[] = {
        {kEndCode, ClientScript().integer(C_State), 0},
        {42, ClientScript().integer(C_State), 0},
        {C_State, ClientScript().integer(0).integer(C_State), 4},
        {C_State, ClientScript().integer(-1).integer(C_State), 4},
    };
    for (const auto& c : cases) {
        log.clear();
        connect(c.firstCode, c.rest);
        EXPECT_EQ(stream.output.size(), c.answered);
        EXPECT_EQ(log.back(), "Unknown command!!! - Disconnecting");
        EXPECT_EQ(stream.closes, 1);
        // Each script ends in a C_State of 4 bytes; finding them unread shows the loop stopped at
        // the unlisted code.
        EXPECT_EQ(stream.input.size() - stream.position, 4U) << "the next code stays unread";
    }
}

TEST_F(CommandServiceTest, FailedOpenAnswersZeroTearsDownAndEndsTheConnection) {
    struct Case {
        std::int32_t code;
        ClientScript rest;
        std::vector<std::string> log;
    };
    // The default source has no name to report, so its failure logs just the command, while a
    // selected one logs the attempt and the failure.
    const Case cases[] = {
        {C_OpenDefaultSource, ClientScript().integer(C_State), {"C_OpenDefaultSource"}},
        {C_OpenSelectedSource,
         ClientScript().line("No Such Scanner").integer(C_State),
         {"C_OpenSelectedSource", "Opening No Such Scanner", "Failed to open No Such Scanner"}},
    };
    scanner.openSucceeds = false;
    for (const auto& c : cases) {
        log.clear();
        // Set back for each case, so the check below shows one teardown per failed open and not a
        // running total.
        scanner.teardowns = 0;
        connect(c.code, c.rest);
        EXPECT_EQ(stream.output, std::string(4, '\0'));
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(scanner.teardowns, 1);
        EXPECT_EQ(stream.closes, 1);
        EXPECT_EQ(stream.input.size() - stream.position, 4U) << "the next code stays unread";
    }
}

TEST_F(CommandServiceTest, OpenStateAndCloseAnswerTheLayersResults) {
    connect(C_OpenSelectedSource, ClientScript()
                                      .line("Fake Scanner B")
                                      .integer(C_State)
                                      .integer(C_CloseSource)
                                      .integer(C_State)
                                      .integer(C_OpenDefaultSource)
                                      .integer(C_CloseSource)
                                      .integer(C_CloseSource)
                                      .integer(kEndCode));
    auto reply = replies();
    // In order: opened, state 4 with a source open, closed, state 3 without one, opened again,
    // closed, and 0 for a close with nothing left to close.
    for (std::int32_t expected : {1, 4, 1, 3, 1, 1, 0}) {
        EXPECT_EQ(reply.integer(), expected);
    }
    EXPECT_TRUE(reply.atEnd());
    EXPECT_THAT(log, ElementsAre("C_OpenSelectedSource", "Opening Fake Scanner B",
                                 "Fake Scanner B Sucessfully opened", "C_State", "Scanner state: 4",
                                 "C_CloseSource", "C_State", "Scanner state: 3",
                                 "C_OpenDefaultSource", "C_CloseSource", "C_CloseSource"));
    EXPECT_EQ(scanner.teardowns, 0) << "teardown is left to the connection's end";
}

TEST_F(CommandServiceTest, FullSequenceSendsTheImageCutToTheArea) {
    // Larger than the area asked for, so the crop has something to cut: 2 by 3 at 300 dpi is 600
    // by 900 pixels out of 1000 by 1200.
    scanner.pages.push_back({1000, 1200, false});
    ScanParameters p;
    p.right = 2;
    p.bottom = 3;
    p.resolution = 300;

    connect(C_OpenSelectedSource, ClientScript()
                                      .line("Fake Scanner A")
                                      .integer(C_Params)
                                      .block(encodeRecord(p))
                                      .integer(C_Acquire)
                                      .integer(C_SaveDibToTemp)
                                      .integer(C_SendFile)
                                      .integer(C_CloseSource)
                                      .integer(kEndCode));

    auto reply = replies();
    EXPECT_EQ(reply.integer(), 1);              // open
    EXPECT_EQ(reply.integer(), 1);              // params
    // The area comes back as whole numbers scaled by 100000000, so a width of 2 is 200000000.
    EXPECT_EQ(reply.integer(), 200000000);      // width
    EXPECT_EQ(reply.integer(), 300000000);      // height
    EXPECT_EQ(reply.integer(), 1);              // acquired
    // The save answers the file's length, and C_SendFile then sends bare bytes, so the client
    // needs this number to know where the image ends.
    const std::int32_t size = reply.integer();  // saved
    EXPECT_EQ(reply.raw(size), "BMP 600x900");  // sent
    EXPECT_EQ(reply.integer(), 1);              // closed
    EXPECT_TRUE(reply.atEnd());
    EXPECT_THAT(scanner.callsStartingWith("setImageResolution"),
                ElementsAre("setImageResolution 300 300"));
    EXPECT_THAT(scanner.callsStartingWith("cropImage"), ElementsAre("cropImage 0 0 600 900"));
    EXPECT_FALSE(std::filesystem::exists(temporaryImageFile)) << "sent files are deleted";
    EXPECT_THAT(scanner.images, IsEmpty());
    EXPECT_THAT(log, ::testing::IsSupersetOf(
                         {"C_Acquire", "Succesfull acquired", "C_SaveDibToTemp", "C_SendFile"}));
}

// No C_Params comes on this connection, so there is no area to cut to and no resolution to set on
// the image.
TEST_F(CommandServiceTest, AcquireWithoutAreaKeepsTheImageAsDelivered) {
    scanner.pages.push_back({1000, 1200, false});
    connect(C_OpenDefaultSource, ClientScript()
                                     .integer(C_Acquire)
                                     .integer(C_SaveDibToTemp)
                                     .integer(C_SendFile)
                                     .integer(kEndCode));

    auto reply = replies();
    EXPECT_EQ(reply.integer(), 1);
    EXPECT_EQ(reply.integer(), 1);
    const std::int32_t size = reply.integer();
    // "BMP 1000x1200" is 13 bytes, the full page and not a cut one.
    EXPECT_EQ(size, static_cast<std::int32_t>(std::string("BMP 1000x1200").size()));
    EXPECT_EQ(reply.raw(size), "BMP 1000x1200");
    EXPECT_THAT(scanner.callsStartingWith("cropImage"), IsEmpty());
    EXPECT_THAT(scanner.callsStartingWith("setImageResolution"), IsEmpty());
}

TEST_F(CommandServiceTest, AreaOfAConnectionSurvivesAFailedFeederCheckButNotTheConnection) {
    ScanParameters p;
    p.right = 2;
    p.bottom = 3;
    p.resolution = 100;
    ScanParameters feeder = p;
    feeder.right = 4;
    feeder.feeder = 1;
    // Makes the second C_Params fail, as its record asks for the feeder. The area of the first
    // must then stay in force.
    scanner.feederSensorLoaded = false;
    // One page for each of the two acquisitions, on the first and on the second connection.
    scanner.pages = {{1000, 1200, false}, {1000, 1200, false}};

    connect(C_OpenDefaultSource, ClientScript()
                                     .integer(C_Params)
                                     .block(encodeRecord(p))
                                     .integer(C_Params)
                                     .block(encodeRecord(feeder))
                                     .integer(C_Acquire)
                                     .integer(kEndCode));
    // 2 by 3 at 100 dpi. Had the refused record replaced the area, its width of 4 would give 400.
    EXPECT_THAT(scanner.callsStartingWith("cropImage"), ElementsAre("cropImage 0 0 200 300"));

    // A new connection has no area, though the record (feeder 1, right 4) is kept.
    scanner.calls.clear();
    connect(C_OpenDefaultSource, ClientScript().integer(C_Acquire).integer(kEndCode));
    EXPECT_THAT(scanner.callsStartingWith("cropImage"), IsEmpty());
    scanner.calls.clear();
    // An empty block brings no new record, so the service applies the one it kept, the refused one
    // included: the width of 4 comes from it and 3 is the bottom both records share.
    connect(C_Params, ClientScript().block("").integer(kEndCode));
    EXPECT_THAT(scanner.callsStartingWith("setScanArea"), ElementsAre("setScanArea 0 0 4 3"));
    // A refused C_Params answers a single 0, with no width and height after it.
    EXPECT_EQ(stream.output, std::string("\0\0\0\0", 4)) << "the feeder is still empty";
}

TEST_F(CommandServiceTest, FailedAcquireAnswersZero) {
    // The scanner has no pages, so the acquisition fails. The answer is 0 and the connection goes
    // on to its end code, unlike after a failed open.
    connect(C_OpenDefaultSource, ClientScript().integer(C_Acquire).integer(kEndCode));
    auto reply = replies();
    EXPECT_EQ(reply.integer(), 1);
    EXPECT_EQ(reply.integer(), 0);
    EXPECT_EQ(log.back(), "Fault scanning...");
}

TEST_F(CommandServiceTest, SaveWithoutImageAnswersMinusOneAndLeavesNoStaleFile) {
    { std::ofstream(temporaryImageFile) << "an earlier preview"; }
    // One page with the default size, enough for the one acquisition that follows the first save.
    scanner.pages.push_back({});

    connect(C_SaveDibToTemp, ClientScript()
                                 .integer(C_OpenDefaultSource)
                                 .integer(C_Acquire)
                                 .integer(C_SaveDibToTemp)
                                 .integer(C_SaveDibToTemp)
                                 .integer(kEndCode));

    auto reply = replies();
    // The file planted above must not pass for a saved image: with nothing acquired the answer is
    // -1, not that file's length.
    EXPECT_EQ(reply.integer(), -1);
    EXPECT_EQ(reply.integer(), 1);
    EXPECT_EQ(reply.integer(), 1);
    // The default page is 850 by 1100, so the file "BMP 850x1100" is 12 bytes long.
    EXPECT_EQ(reply.integer(), static_cast<std::int32_t>(std::string("BMP 850x1100").size()));
    EXPECT_EQ(reply.integer(), -1) << "the image was given up by the first save";
    EXPECT_FALSE(std::filesystem::exists(temporaryImageFile));
}

TEST_F(CommandServiceTest, SecondSendFileFindsNoFileAndFailsTheConnection) {
    { std::ofstream(temporaryImageFile) << "image bytes"; }
    // The first C_SendFile deletes the file once sent, so the second has nothing to open and the
    // error leaves the loop before the end code is read.
    EXPECT_THROW(connect(C_SendFile, ClientScript().integer(C_SendFile).integer(kEndCode)),
                 LocalFileError);
    // The bytes go out with no length before them, and what was sent before the failure is still
    // in the stream.
    EXPECT_EQ(stream.output, "image bytes");
    EXPECT_FALSE(std::filesystem::exists(temporaryImageFile));
}

// The file stays for C_SendFile on the same connection; the connection's end removes it, so a
// cut-off preview leaves nothing behind.
TEST_F(CommandServiceTest, PreviewSendsAHundredDpiRgbImageAndKeepsTheFileForTheConnection) {
    connect(C_Preview, ClientScript().line("Fake Scanner A").integer(C_SendFile).integer(kEndCode));

    auto reply = replies();
    // The preview's resolution goes first, then the size, then the image.
    EXPECT_EQ(reply.integer(), 100);
    const std::int32_t size = reply.integer();
    EXPECT_EQ(reply.raw(size), "preview");
    // C_SendFile sends the same bytes again, so the preview had not deleted its file after sending
    // it.
    EXPECT_EQ(reply.raw(size), "preview");
    EXPECT_TRUE(reply.atEnd());
    // The preview's settings come between the opening and the acquisition, in any order.
    const std::string open = "openSource Fake Scanner A";
    // Each setting is checked in its own sequence between the same two calls, which leaves their
    // order among themselves free.
    for (const char* setting : {"previewPreparation", "setPixelType 2", "setResolution 100",
                                "setTransferCount 1", "setAutoScan 0"}) {
        EXPECT_THAT(scanner.calls, CallsInOrder({open, setting, "acquireToFile"}));
    }
    EXPECT_THAT(scanner.calls, CallsInOrder({open, "acquireToFile", "stopSource", "closeSource"}));
    // The prefix covers acquireToFile and any other acquisition, so the repeated bytes came from
    // the file and not from a second scan.
    EXPECT_EQ(scanner.callsStartingWith("acquire").size(), 1u);
    EXPECT_THAT(log,
                ElementsAre("C_Preview", "Opening Fake Scanner A", "Sending image", "C_SendFile"));
    EXPECT_FALSE(std::filesystem::exists(temporaryImageFile));
}

TEST_F(CommandServiceTest, PreviewFailuresAreOnlyLoggedAndTheNextCommandIsServed) {
    struct Case {
        std::string name;
        bool acquireWrites;
        std::string sentBeforeState;
        std::string logged;
    };
    // A name that does not open sends nothing. A failed acquisition comes after the resolution has
    // gone out, so the client has 100, hex 64, but no size.
    const Case cases[] = {
        {"No Such Scanner", true, "", "Failed to open DS"},
        {"Fake Scanner A", false, std::string("\0\0\0\x64", 4), "Error while acquiring"},
    };
    for (const auto& c : cases) {
        log.clear();
        scanner.calls.clear();
        scanner.acquireToFileWrites = c.acquireWrites;
        connect(C_Preview, ClientScript().line(c.name).integer(C_State).integer(kEndCode));

        // The state reply, 3 for no open source, follows directly and shows that the connection
        // went on after the failure.
        EXPECT_EQ(stream.output, c.sentBeforeState + std::string("\0\0\0\3", 4));
        EXPECT_THAT(log, ElementsAre("C_Preview", "Opening " + c.name, c.logged, "C_State",
                                     "Scanner state: 3"));
        // The source is stopped in both cases, even when it did not open.
        EXPECT_THAT(scanner.callsStartingWith("stopSource"), ElementsAre("stopSource"));
        EXPECT_FALSE(std::filesystem::exists(temporaryImageFile));
    }
}

TEST_F(CommandServiceTest, AnUnsavedImageIsReleasedWhenTheConnectionFails) {
    scanner.pages.push_back({});
    // The script has no end code, so the loop meets the end of the input while reading the next
    // code and leaves by an exception, with the acquired image still held.
    EXPECT_THROW(connect(C_OpenDefaultSource, ClientScript().integer(C_Acquire)), PeerClosedError);
    // Exactly one release: a second one for the same image would show here as well.
    EXPECT_THAT(scanner.callsStartingWith("releaseImage"), ElementsAre("releaseImage"));
    EXPECT_THAT(scanner.images, IsEmpty());
}

// Something planted at the temporary file's name in a shared folder (by another user, or by a
// client between its commands) is never read: not another file's bytes through a link or a second
// name, and no open that blocks for good on a FIFO. C_SendFile then fails as without a file.
TEST_F(CommandServiceTest, SendFileSendsOnlyAFileOfTheServersOwn) {
    const auto secret = folder / "secret";
    std::ofstream(secret) << "private bytes";
    // The test's own process makes all four, so the owner cannot tell them from the server's file.
    // What gives them away is that they are a link, a file with a second name, a FIFO or a folder.
    const std::function<void()> plants[] = {
        [&] { std::filesystem::create_symlink(secret, temporaryImageFile); },
        [&] { std::filesystem::create_hard_link(secret, temporaryImageFile); },
        [&] { ASSERT_EQ(::mkfifo(temporaryImageFile.c_str(), 0600), 0); },
        [&] { std::filesystem::create_directory(temporaryImageFile); },
    };
    for (const auto& plant : plants) {
        // Clears what the case before planted. For the link it removes the link and not the secret
        // file, and it also takes an empty folder; on the first round there is nothing to remove,
        // which is no error.
        std::filesystem::remove(temporaryImageFile);
        plant();
        // A FIFO without a writer would hold a plain blocking open here for good, so the test
        // would hang instead of failing.
        EXPECT_THROW(connect(C_SendFile, ClientScript().integer(kEndCode)), LocalFileError);
        EXPECT_EQ(stream.output, "") << "nothing of the planted file is sent";
    }
}

TEST_F(CommandServiceTest, TheConnectionsTemporaryFileIsRemovedWhenTheConnectionFails) {
    scanner.pages.push_back({1000, 1200, false});
    // The client goes away after the size reply, before fetching the file.
    EXPECT_THROW(
        connect(C_OpenDefaultSource, ClientScript().integer(C_Acquire).integer(C_SaveDibToTemp)),
        PeerClosedError);
    EXPECT_FALSE(std::filesystem::exists(temporaryImageFile));

    // A file this connection did not write is not its own to remove.
    std::ofstream(temporaryImageFile) << "earlier";
    // C_State writes no file, so ending this connection must leave the earlier one in place.
    connect(C_State, ClientScript().integer(kEndCode));
    EXPECT_TRUE(std::filesystem::exists(temporaryImageFile));
}

}  // namespace
}  // namespace norvane::server
