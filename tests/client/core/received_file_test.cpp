/*
 * Checks how a file arriving over the wire is received and stored. A transfer is a four-byte
 * length followed by that many bytes; the tests build such input in memory, run it through a
 * WireChannel and then look at both the folder and how much of the input was taken. The second
 * part matters because the same connection goes on to carry other data. Refusals and broken
 * transfers must leave no file, and an existing file must keep its contents.
 */
#include "client/core/received_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "client/core/file_signature.h"
#include "common/wire_error.h"
#include "tests/common/memory_stream.h"

namespace norvane::client {
namespace {

namespace fs = std::filesystem;
using testing::MemoryStream;

// Writes the number as four bytes, highest first: 1001 becomes 00 00 03 E9. The shifts work on the
// unsigned form, so -1 gives four FF bytes.
std::string wireInteger(std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    return {static_cast<char>(bits >> 24), static_cast<char>(bits >> 16),
            static_cast<char>(bits >> 8), static_cast<char>(bits)};
}

std::string contentsOf(const fs::path& path) {
    // Binary mode keeps line ends as they are, so the comparison is byte for byte.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

const std::string kJpegStart("\xFF\xD8\xFF\xE0", 4);
const auto kIgnored = [](std::int64_t, std::int64_t) {};

class ReceivedFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process number and the test's name keep tests that run at the same time out of each
        // other's folders.
        folder_ = fs::temp_directory_path() /
                  ("norvane-received-file-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A killed run may have left a folder of the same name, and the tests rely on starting
        // with an empty one.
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
        // Directory iteration has no fixed order, so sorting makes the list comparable.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path folder_;
};

// The type is matched without regard to case, as the "gif" row shows. Signatures that contain a
// zero byte are given with an explicit length, since a plain literal would end at the zero.
TEST(FileSignatureTest, FirstBytesOfEachType) {
    const struct {
        std::string first;
        const char* type;
        bool matches;
    } cases[] = {
        {"BM6\x0c", "BMP", true},
        {"GIF89a", "GIF", true},
        {"GIF87a", "gif", true},
        {"GIF90a", "GIF", false},
        {kJpegStart, "JPG", true},
        {"\xFF\xD8", "JPG", false},  // shorter than its signature
        {"%PDF-1.4", "PDF", true},
        {"<html>", "PDF", false},
        {std::string("\x89PNG\r\n\x1A\n", 8), "PNG", true},
        {std::string("II*\0", 4), "TIF", true},
        {std::string("MM\0*", 4), "TIF", true},
        {std::string("II+\0", 4), "TIF", true},  // BigTIFF
        {std::string("II\0\0", 4), "TIF", false},
        {"%PDF-1.4", "JPG", false},
        {"anything", "", true},  // no type, no check
    };
    for (const auto& c : cases) {
        const std::string first =
            c.first.substr(0, std::max<std::size_t>(signatureLength(c.type), c.first.size()));
        EXPECT_EQ(beginsAsFileType(first, c.type), c.matches) << c.type << ": " << c.first;
    }
}

TEST_F(ReceivedFileTest, ReceivesTheBytesUnchangedAndReportsProgress) {
    // Ten bytes, four of signature and six more. They include a zero byte and a CR LF pair, which
    // text handling would cut short or change.
    const std::string bytes = kJpegStart + std::string("a\0b\r\nc", 6);
    MemoryStream stream(wireInteger(static_cast<std::int32_t>(bytes.size())) + bytes + "rest", 4);
    WireChannel wire(stream);
    std::vector<std::int64_t> progress;
    const std::string stored = receiveFileTransfer(wire, name("img.jpg"), "JPG",
                                                   [&](std::int64_t received, std::int64_t total) {
                                                       EXPECT_EQ(total, 10);
                                                       progress.push_back(received);
                                                   });
    EXPECT_EQ(stored, name("img.jpg"));
    EXPECT_EQ(contentsOf(stored), bytes);
    ASSERT_FALSE(progress.empty());
    // Progress starts with a report of 0 and ends with the full length, so a display can begin and
    // finish properly.
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(progress.back(), 10);
    EXPECT_EQ(wire.readRawText(4), "rest");  // nothing beyond the file was taken
}

// No bytes are no page: nothing is stored, and the wire is ready for what follows.
TEST_F(ReceivedFileTest, ZeroLengthIsNoPageAndStoresNothing) {
    // Two transfers in a row: an empty one, then one of two bytes. The second succeeds only if the
    // first took exactly its four length bytes.
    MemoryStream stream(wireInteger(0) + wireInteger(2) + "ok");
    WireChannel wire(stream);
    EXPECT_THROW(receiveFileTransfer(wire, name("img.pdf"), "", kIgnored), EmptyFileError);
    EXPECT_FALSE(fs::exists(name("img.pdf")));
    EXPECT_EQ(contentsOf(receiveFileTransfer(wire, name("img.pdf"), "", kIgnored)), "ok");
}

TEST_F(ReceivedFileTest, AnExistingNameIsNeverOverwritten) {
    std::ofstream(name("img.pdf")) << "earlier scan";
    std::ofstream(name("img (2).pdf")) << "second earlier scan";
    MemoryStream stream(wireInteger(8) + "%PDF-new");
    WireChannel wire(stream);
    const std::string stored = receiveFileTransfer(wire, name("img.pdf"), "PDF", kIgnored);
    // The names with no number and with (2) are taken, so the search goes on to (3).
    EXPECT_EQ(stored, name("img (3).pdf"));
    EXPECT_EQ(contentsOf(name("img.pdf")), "earlier scan");
    EXPECT_EQ(contentsOf(name("img (2).pdf")), "second earlier scan");
    EXPECT_EQ(contentsOf(stored), "%PDF-new");
}

// A file that is not what was asked for, or that cannot fit, is refused before a byte of it is
// written, and leaves nothing behind; so does a transfer that breaks.
TEST_F(ReceivedFileTest, RefusedAndFailedTransfersLeaveNoFile) {
    struct Case {
        const char* what;
        std::string input;
        std::int64_t freeSpace;
        std::string failure;
        // An upper limit, not an exact count. When the connection closes in mid-transfer it is 8,
        // four length bytes and the four that came; when the file is too large it is 4, as the
        // length alone is enough to refuse.
        std::size_t read;  // bytes of the input taken
    };
    // Six characters and a hundred more make the 106 announced for the web page, so the length is
    // honest and only the content is wrong.
    const std::string page = "<html>" + std::string(100, 'x');
    const Case cases[] = {
        {"negative length", wireInteger(-1), 1000, "no file", 4},
        {"closed before the length", "", 1000, "closed", 0},
        {"closed mid-transfer", wireInteger(10) + kJpegStart, 1000, "closed", 8},
        {"a web page for a JPEG", wireInteger(106) + page, 1000, "type JPG", 7 + 4},
        {"shorter than a JPEG begins", wireInteger(2) + "\xFF\xD8", 1000, "type JPG", 6},
        {"larger than the free space", wireInteger(1001) + kJpegStart, 1000, "fits 1001 in 1000",
         4},
    };
    for (const Case& c : cases) {
        MemoryStream stream(c.input, 1);
        WireChannel wire(stream);
        TransferSteps steps;
        std::string folderAsked;
        // Replaces the question to the real disk with the case's own figure, and keeps the folder
        // asked about so that an unexpected one could be seen.
        steps.freeSpace = [&](const std::string& folder) {
            folderAsked = folder;
            return c.freeSpace;
        };
        // Each exception type is turned into a short text with its details. If nothing is thrown
        // the text stays empty and differs from what every case expects.
        std::string failure;
        try {
            receiveFileTransfer(wire, name("img.jpg"), "JPG", kIgnored, steps);
        } catch (const NoFileError&) {
            failure = "no file";
        } catch (const PeerClosedError&) {
            failure = "closed";
        } catch (const WrongFileTypeError& error) {
            failure = "type " + error.fileType();
        } catch (const FileDoesNotFitError& error) {
            failure = "fits " + std::to_string(error.length()) + " in " +
                      std::to_string(error.available());
            EXPECT_EQ(error.folder(), folder_.string()) << c.what;
        }
        EXPECT_EQ(failure, c.failure) << c.what;
        EXPECT_LE(stream.position, c.read) << c.what << ": read past the refusal";
        EXPECT_TRUE(files().empty()) << c.what;
    }
}

// The target folder is missing, so creating the file fails. That has to happen before the wire is
// touched, hence a position of 0.
TEST_F(ReceivedFileTest, AFileThatCannotBeCreatedFailsBeforeTheLengthIsRead) {
    MemoryStream stream(wireInteger(3) + "abc");
    WireChannel wire(stream);
    EXPECT_THROW(receiveFileTransfer(wire, name("gone/img.jpg"), "", kIgnored), PageFileError);
    EXPECT_EQ(stream.position, 0u);
}

TEST_F(ReceivedFileTest, TheFreeSpaceOfARealFolderIsKnown) {
    EXPECT_GT(freeSpaceOf(folder_.string()), 0);
    // A folder that does not exist is reported as having no room rather than as an error.
    EXPECT_EQ(freeSpaceOf(name("gone")), 0);
}

}  // namespace
}  // namespace norvane::client
