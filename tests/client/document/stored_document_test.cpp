/*
 * Runs StoredDocument on real files and checks the result on disk by other means: drawn or decoded
 * pixels, rotation tags, raw bytes and the names left in the folder. The fixture gives each test
 * an empty folder; a test writes a document there, opens it, saves a page order and compares the
 * pages with those read beforehand. One shared edit goes through PDF, TIFF and page files, so the
 * three kinds are held to the same outcome. Two smaller tests call the orientation and renaming
 * functions directly, without files.
 */
#include "client/document/stored_document.h"

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <tiffio.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "client/document/tiff_document.h"
#include "tests/client/document/document_files.h"

namespace norvane::testing {
namespace {

namespace fs = std::filesystem;
using client::document::DocumentError;
using client::document::PageOrder;
using client::document::StoredDocument;

// Reads in binary mode, so equal strings mean equal files byte for byte. A file that cannot be
// opened gives an empty string, not an error.
std::string bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class StoredDocumentTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test's name keep test programs running at the same time out of
        // each other's folders.
        folder_ = fs::temp_directory_path() /
                  ("norvane-document-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that ended before TearDown may have left a folder of the same name; names() would
        // then report its files too.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            found.push_back(entry.path().filename().string());
        }
        // directory_iterator gives entries in no fixed order; sorting lets the tests compare with
        // a literal list.
        std::sort(found.begin(), found.end());
        return found;
    }

    fs::path folder_;
};

// Of three pages the second is deleted and the third, turned a quarter clockwise, goes first.
const PageOrder kEdit{{2, 1}, {0, 0}};

TEST_F(StoredDocumentTest, APdfKeepsItsPagesPicturesThroughDeleteRotateAndMove) {
    const fs::path file = folder_ / "img_1.pdf";
    writePdfPages(file, 3);
    const auto before = pdfPagePixels(file);
    ASSERT_EQ(before.size(), 3u);

    StoredDocument document({file});
    EXPECT_EQ(document.kind(), StoredDocument::Kind::kPdf);
    ASSERT_EQ(document.pages().size(), 3u);
    // Each entry is a page's index, counted from 0, and its clockwise quarter turns. {2, 1} takes
    // the third page turned by 90 degrees, {0, 0} the first as it is; index 1 is not listed, and
    // so that page is deleted.
    document.save(kEdit);

    // qpdf exits with 0 only when it has neither errors nor warnings to report.
    EXPECT_EQ(run("qpdf --check '" + file.string() + "'"), 0);
    // The open document must describe the new file after a save, because the indexes of a next
    // save count from it.
    EXPECT_EQ(document.pages().size(), 2u);
    EXPECT_EQ(pdfRotations(file), (std::vector<int>{90, 0}));
    const auto after = pdfPagePixels(file);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[1], before[0]);  // the untouched page, pixel for pixel
    EXPECT_NE(after[0], before[2]);  // turned
    EXPECT_EQ(names(), std::vector<std::string>{"img_1.pdf"});  // nothing left beside it
}

TEST_F(StoredDocumentTest, ATiffKeepsItsStoredPagesInEveryCompression) {
    for (const int compression : {COMPRESSION_NONE, COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE,
                                  COMPRESSION_JPEG, COMPRESSION_PACKBITS}) {
        const fs::path file = folder_ / "img_1.tif";
        writeTiffPages(file, 3, compression);
        const auto before = tiffPagePixels(file);
        // The compression's number is streamed into the messages, since a failure would not
        // otherwise tell which round of the loop it came from.
        ASSERT_EQ(before.size(), 3u) << compression;

        StoredDocument document({file});
        EXPECT_EQ(document.kind(), StoredDocument::Kind::kTiff);
        document.save(kEdit);

        EXPECT_EQ(run("tiffinfo -D '" + file.string() + "'"), 0) << compression;
        EXPECT_EQ(document.pages().size(), 2u) << compression;
        // RIGHTTOP is the tag for a picture to be shown a quarter turn clockwise; 1 is TOPLEFT, no
        // turn.
        EXPECT_EQ(tiffOrientations(file), (std::vector<int>{ORIENTATION_RIGHTTOP, 1}))
            << compression;
        // Strips copied as stored: even the JPEG pages are the same pixels, not encoded again.
        const auto after = tiffPagePixels(file);
        ASSERT_EQ(after.size(), 2u) << compression;
        // Unlike the PDF's turned page, this one equals its original: tiffPagePixels ignores the
        // Orientation tag, and the turn is recorded only there.
        EXPECT_EQ(after[0], before[2]) << compression;
        EXPECT_EQ(after[1], before[0]) << compression;
        EXPECT_EQ(names(), std::vector<std::string>{"img_1.tif"}) << compression;
        // The next round uses the same name and expects to find its own file alone in the folder.
        fs::remove(file);
    }
}

TEST(TiffOrientationTest, QuarterTurnsComposeWithTheStoredOrientation) {
    using client::document::turnedOrientation;
    // Clockwise turns go through the tag values 1, 6, 3, 8 and back to 1. Three turns from TOPLEFT
    // therefore give LEFTBOT (8), and one more closes the circle.
    EXPECT_EQ(turnedOrientation(ORIENTATION_TOPLEFT, 1), ORIENTATION_RIGHTTOP);
    EXPECT_EQ(turnedOrientation(ORIENTATION_RIGHTTOP, 1), ORIENTATION_BOTRIGHT);
    EXPECT_EQ(turnedOrientation(ORIENTATION_TOPLEFT, 3), ORIENTATION_LEFTBOT);
    EXPECT_EQ(turnedOrientation(ORIENTATION_LEFTBOT, 1), ORIENTATION_TOPLEFT);
    // A mirrored picture must stay mirrored: half a turn makes a left-right mirror (2) a
    // top-bottom one (4), never one of the four unmirrored values.
    EXPECT_EQ(turnedOrientation(ORIENTATION_TOPRIGHT, 2), ORIENTATION_BOTLEFT);
}

// A save that fails leaves the stored file as it was, and nothing beside it.
TEST_F(StoredDocumentTest, AFailedSaveKeepsTheOriginal) {
    const fs::path pdf = folder_ / "img_1.pdf";
    const fs::path tiff = folder_ / "img_2.tif";
    writePdfPages(pdf, 2);
    writeTiffPages(tiff, 2, COMPRESSION_LZW);
    for (const fs::path& file : {pdf, tiff}) {
        const std::string original = bytesOf(file);
        StoredDocument document({file});
        // The first entry is valid and the second names a sixth page of two, so the save has to
        // fail as a whole, without keeping the part that could be done.
        EXPECT_THROW(document.save({{0, 0}, {5, 0}}), DocumentError) << file;
        EXPECT_EQ(bytesOf(file), original) << file;
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"img_1.pdf", "img_2.tif"}));
    // It starts like a PDF but has no objects behind the header, so opening it must already throw.
    // The temporary stream is closed at the end of this statement, before the file is read.
    std::ofstream(folder_ / "img_3.pdf") << "%PDF-1.4 broken";
    EXPECT_THROW(StoredDocument({folder_ / "img_3.pdf"}), DocumentError);
}

// Writes a grey JPEG of whole blocks.
void writeJpeg(const fs::path& file, int width, int height) {
    std::string pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The level rises by 5 to the right and by 3 downwards, wrapping at 256: x = 47, y =
            // 63 gives 424 - 256 = 168. The unequal slopes make a turned picture differ from the
            // unturned one.
            pixels += static_cast<char>((x * 5 + y * 3) % 256);
        }
    }
    tjhandle compressor = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // A pitch of 0 means rows without padding. With a null buffer the library allocates the output
    // itself, which is why tjFree releases it.
    tjCompress2(compressor, reinterpret_cast<const unsigned char*>(pixels.data()), width, 0, height,
                TJPF_GRAY, &jpeg, &size, TJSAMP_GRAY, 90, 0);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<char*>(jpeg), size);
    tjFree(jpeg);
    tjDestroy(compressor);
}

// A feeder run's page files: one is deleted, one turned, and the new order renumbers the names.
TEST_F(StoredDocumentTest, PageFilesAreTurnedDeletedAndRenumbered) {
    const std::vector<fs::path> files{folder_ / "img-1_4.1.2027 18-26-44.JPG",
                                      folder_ / "img-2_4.1.2027 18-26-45.JPG",
                                      folder_ / "img-3_4.1.2027 18-26-46.JPG"};
    for (const fs::path& file : files) {
        // 48 and 64 are multiples of the 8-pixel JPEG block, so a quarter turn can rearrange whole
        // blocks and has no partial ones at an edge.
        writeJpeg(file, 48, 64);
    }
    // Decoded now because the save renames this page's file; the comparison at the end needs the
    // picture as it was.
    PIX* third = pixRead(files[2].c_str());
    const std::string firstBytes = bytesOf(files[0]);

    StoredDocument document(files);
    EXPECT_EQ(document.kind(), StoredDocument::Kind::kPageFiles);
    document.save(kEdit);

    // The number follows the new position while the time stays with the page: the third page
    // (18-26-46) becomes img-1, and the first (18-26-44) becomes img-2.
    EXPECT_EQ(names(), (std::vector<std::string>{"img-1_4.1.2027 18-26-46.JPG",
                                                 "img-2_4.1.2027 18-26-44.JPG"}));
    ASSERT_EQ(document.files().size(), 2u);
    EXPECT_EQ(document.files()[0].filename(), "img-1_4.1.2027 18-26-46.JPG");
    EXPECT_EQ(bytesOf(folder_ / "img-2_4.1.2027 18-26-44.JPG"), firstBytes);
    PIX* turned = pixRead(document.files()[0].c_str());
    ASSERT_NE(turned, nullptr);
    EXPECT_EQ(pixGetWidth(turned), 64);
    EXPECT_EQ(pixGetHeight(turned), 48);
    pixDestroy(&turned);
    // Turned on to a full turn, the picture is the one stored, pixel for pixel: the turns were
    // lossless, where each JPEG encoded anew would have lost a little more.
    document.save({{0, 3}, {1, 0}});
    // Index 0 is now the page turned by the first save, and its three further quarter turns make 1
    // + 3 = 4.
    PIX* back = pixRead(document.files()[0].c_str());
    ASSERT_NE(back, nullptr);
    l_int32 same = 0;
    pixEqual(back, third, &same);
    EXPECT_EQ(same, 1);
    pixDestroy(&back);
    pixDestroy(&third);
}

TEST(PageNameTest, RenumberedNamesOfBothForms) {
    using client::document::renumberedPageName;
    EXPECT_EQ(renumberedPageName("img-3_4.1.2027 18-26-46.JPG", 1), "img-1_4.1.2027 18-26-46.JPG");
    // The number keeps its width of three digits, so 12 is written as 012; the form above has no
    // padding.
    EXPECT_EQ(renumberedPageName("img_2027-01-04_18-26-44_003.PNG", 12),
              "img_2027-01-04_18-26-44_012.PNG");
    // A name of neither form carries no page number and comes back unchanged.
    EXPECT_EQ(renumberedPageName("holiday.png", 2), "holiday.png");
}

}  // namespace
}  // namespace norvane::testing
