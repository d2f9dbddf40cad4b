/*
 * Checks the TIFF compression codes, the forms of page file names and the transfer that stores one
 * file from the wire. A transfer test puts a four-byte length and the file's bytes into a
 * MemoryStream, wraps it in a WireChannel and calls receiveFileTransfer, then compares the
 * returned path and the folder on disk. The fixture gives each test a folder of its own, so a
 * check that no file was left sees just what that test did.
 */
#include "client/core/page_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/wire_error.h"
#include "tests/common/memory_stream.h"

namespace norvane::client {
namespace {

namespace fs = std::filesystem;
using testing::MemoryStream;

// Writes the high byte first, so 10 becomes 00 00 00 0A. The shifts work on the unsigned copy, so
// -1 becomes four FF bytes.
std::string wireInteger(std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    return {static_cast<char>(bits >> 24), static_cast<char>(bits >> 16),
            static_cast<char>(bits >> 8), static_cast<char>(bits)};
}

std::string contentsOf(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

class PageFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("norvane-page-files-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted run with the same process id may have left, since a leftover
        // file would change the numbered names.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    std::string name(const std::string& leaf) const { return (folder_ / leaf).string(); }
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            names.push_back(entry.path().filename().string());
        }
        // A directory iterator promises no order, so the names are sorted before they are
        // compared.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path folder_;
};

TEST(TiffCompressionCodeTest, EntryTextsExactly) {
    // The match is exact: the last three rows are an empty text, a change of case and a trailing
    // space, and they get 1, the code of "No compression".
    const std::pair<const char*, std::int32_t> cases[] = {
        {"No compression", 1},    {"CCITT Huffman RLE", 2},
        {"CCITT Group 3 fax", 3}, {"CCITT Group 4 fax", 4},
        {"LZW compression", 5},   {"JPEG DCT", 7},
        {"Generic RLE", 32773},   {"", 1},
        {"lzw compression", 1},   {"LZW compression ", 1},
    };
    for (const auto& [text, code] : cases) {
        EXPECT_EQ(TiffCompressionCode(text), code) << '"' << text << '"';
    }
}

TEST(PageFileNameTest, StampsAndNameForms) {
    // Slashes would split the name into folders, so they become hyphens as the colons do; dots and
    // spaces stay.
    EXPECT_EQ(nameStamp("13.12.2008 14:22:01"), "13.12.2008 14-22-01");
    EXPECT_EQ(nameStamp("12/13/2008 2:22:01 PM"), "12-13-2008 2-22-01 PM");

    const std::string stamp = "13.12.2008 14-22-01";
    // The single job name puts the type in lower case, while both feeder names keep it as given.
    EXPECT_EQ(singleJobFileName("/scans", stamp, "TIF"), "/scans/img_13.12.2008 14-22-01.tif");
    EXPECT_EQ(feederPageFileName("/scans", 2, stamp, "TIF"),
              "/scans/img-2_13.12.2008 14-22-01.TIF");
    EXPECT_EQ(feederDocumentFileName("/scans", stamp, "PDF"), "/scans/img_13.12.2008 14-22-01.PDF");
    // The folder is used as typed: a trailing separator gives two in a row.
    EXPECT_EQ(singleJobFileName("/scans/", stamp, "JPG"), "/scans//img_13.12.2008 14-22-01.jpg");

    // Number 1 leaves the name alone; from 2 on the number goes before the extension. In the third
    // check the dot belongs to the folder, so the number goes at the end.
    EXPECT_EQ(numberedFileName("/s/img_1.2.2008 1-02-03.pdf", 1), "/s/img_1.2.2008 1-02-03.pdf");
    EXPECT_EQ(numberedFileName("/s/img_1.2.2008 1-02-03.pdf", 2),
              "/s/img_1.2.2008 1-02-03 (2).pdf");
    EXPECT_EQ(numberedFileName("/s.d/noext", 3), "/s.d/noext (3)");
}

TEST_F(PageFilesTest, ReceivesTheBytesUnchangedAndReportsProgress) {
    // The explicit length keeps the zero byte and what follows it; the literal alone would end
    // after "a". The line end inside would show a text conversion.
    const std::string bytes("a\0b\r\nc", 6);
    MemoryStream stream(wireInteger(6) + bytes + "rest", 4);
    WireChannel wire(stream);
    std::vector<std::int64_t> progress;
    const std::string stored =
        receiveFileTransfer(wire, name("img.jpg"), [&](std::int64_t received, std::int64_t total) {
            EXPECT_EQ(total, 6);
            progress.push_back(received);
        });
    EXPECT_EQ(stored, name("img.jpg"));
    EXPECT_EQ(contentsOf(stored), bytes);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(progress.back(), 6);
    EXPECT_EQ(wire.readRawText(4), "rest");  // nothing beyond the file was taken
}

// No bytes are no page: nothing is stored, and the wire is ready for what follows.
TEST_F(PageFilesTest, ZeroLengthIsNoPageAndStoresNothing) {
    // The second transfer gets "ok" just when the first took its four length bytes and no more.
    MemoryStream stream(wireInteger(0) + wireInteger(2) + "ok");
    WireChannel wire(stream);
    EXPECT_THROW(receiveFileTransfer(wire, name("img.pdf"), [](auto, auto) {}), EmptyFileError);
    EXPECT_FALSE(fs::exists(name("img.pdf")));
    EXPECT_EQ(contentsOf(receiveFileTransfer(wire, name("img.pdf"), [](auto, auto) {})), "ok");
}

// Each piece of a file is one item of the wire's read limit, so a large file is not held to one.
TEST_F(PageFilesTest, AFileIsReadInPiecesOfTheGivenSize) {
    MemoryStream stream(wireInteger(10) + "0123456789", 3);
    WireChannel wire(stream);
    std::vector<std::int64_t> progress;
    // The last argument is the piece size: ten bytes in pieces of at most 4 take at least three.
    const std::string stored = receiveFileTransfer(
        wire, name("img.pdf"), [&](std::int64_t received, auto) { progress.push_back(received); },
        4);
    EXPECT_EQ(contentsOf(stored), "0123456789");
    EXPECT_EQ(progress.back(), 10);
}

TEST_F(PageFilesTest, AnExistingNameIsNeverOverwritten) {
    // The temporary stream closes at the end of its statement, so the text is on disk before the
    // transfer looks for a free name.
    std::ofstream(name("img.pdf")) << "earlier scan";
    std::ofstream(name("img (2).pdf")) << "second earlier scan";
    MemoryStream stream(wireInteger(3) + "new");
    WireChannel wire(stream);
    const std::string stored = receiveFileTransfer(wire, name("img.pdf"), [](auto, auto) {});
    EXPECT_EQ(stored, name("img (3).pdf"));
    EXPECT_EQ(contentsOf(name("img.pdf")), "earlier scan");
    EXPECT_EQ(contentsOf(name("img (2).pdf")), "second earlier scan");
    EXPECT_EQ(contentsOf(stored), "new");
}

TEST_F(PageFilesTest, FailedTransfersLeaveNoFile) {
    struct Case {
        const char* what;
        std::string input;
    };
    const Case cases[] = {
        {"negative length", wireInteger(-1)},
        {"closed before the length", ""},
        {"closed mid-transfer", wireInteger(10) + "abc"},
    };
    for (const Case& c : cases) {
        MemoryStream stream(c.input);
        WireChannel wire(stream);
        try {
            receiveFileTransfer(wire, name("img.jpg"), [](auto, auto) {});
            ADD_FAILURE() << c.what << ": no failure";
        } catch (const NoFileError&) {
            // Each handler checks the case's label as well, so an exception of the wrong one of
            // the two types fails the test: -1 must give NoFileError, an early close
            // PeerClosedError.
            EXPECT_EQ(std::string(c.what), "negative length");
        } catch (const PeerClosedError&) {
            EXPECT_NE(std::string(c.what), "negative length");
        }
        EXPECT_TRUE(files().empty()) << c.what;
    }
}

TEST_F(PageFilesTest, AFileThatCannotBeCreatedFailsBeforeTheLengthIsRead) {
    MemoryStream stream(wireInteger(3) + "abc");
    WireChannel wire(stream);
    EXPECT_THROW(receiveFileTransfer(wire, name("gone/img.jpg"), [](auto, auto) {}), PageFileError);
    // The folder "gone" does not exist, so creating the file fails, and position 0 shows that the
    // length was still unread by then.
    EXPECT_EQ(stream.position, 0u);
}

}  // namespace
}  // namespace norvane::client
