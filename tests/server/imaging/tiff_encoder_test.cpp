/*
 * Round-trip tests for LZW-compressed TIFF output. Each test writes a multi-page document through
 * ImageFile, either as whole images or row by row, then closes it and judges the file on disk by
 * two routes: command-line TIFF tools must accept it without complaint, and Leptonica must read
 * back the pixels that went in. The fixture supplies the scratch folder and the compression
 * settings that each document is opened with.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "server/imaging/image_file.h"
#include "server/imaging/image_file_settings.h"
#include "server/imaging/page_encoding.h"
#include "server/imaging/pix_ptr.h"
#include "tests/server/imaging/external_tool.h"

namespace norvane::server {
namespace {

using testing::runTool;

class TiffEncoderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's folder,
        // which TearDown deletes whole.
        folder_ =
            std::filesystem::temp_directory_path() / ("norvane-tiff-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        settings.tiffCompressionByPixelType[kPixelBlackWhite] = kTiffLzw;
        settings.tiffCompressionByPixelType[kPixelGray] = kTiffLzw;
        settings.tiffCompressionByPixelType[kPixelRgb] = kTiffLzw;
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // tiffinfo reads every strip of every page without a complaint, and tiffcp copies them.
    void expectValid(const std::filesystem::path& path) {
        const auto info = runTool("tiffinfo -D", path);
        EXPECT_EQ(info.exitCode, 0) << info.output;
        // Without the first letter the search matches "Error" and "error" alike; a message counts
        // as a failure even when the exit code is 0.
        EXPECT_EQ(info.output.find("rror"), std::string::npos) << info.output;
        EXPECT_EQ(info.output.find("arning"), std::string::npos) << info.output;
        // The quotes in the middle end the source argument and open the destination, which relies
        // on runTool putting single quotes around the path it gets.
        const auto copy =
            runTool("tiffcp", path.string() + "' '" + (folder_ / "copy.tif").string());
        EXPECT_EQ(copy.exitCode, 0) << copy.output;
        EXPECT_TRUE(copy.output.empty()) << copy.output;
    }

    std::filesystem::path folder_;
    ImageFileSettings settings;
};

// A page whose upper half is noise, which LZW hardly shortens, and whose lower half is plain.
PixPtr noisyPage(int depth, int width, int height, unsigned seed) {
    PixPtr pix(pixCreate(width, height, depth));
    pixSetAll(pix.get());
    std::mt19937 random(seed);
    l_uint32* words = pixGetData(pix.get());
    const l_int32 wpl = pixGetWpl(pix.get());
    // Counted in words, not rows, so the noise can stop inside a row: 3001 one-bit pixels take 94
    // words, and 94 * 1501 / 2 = 70547 words is 750 rows and 47 words.
    for (l_int32 i = 0; i < wpl * height / 2; ++i) {
        words[i] = random();
    }
    // Bits beyond the width would not survive a file.
    pixSetPadBits(pix.get(), depth == 1 ? 0 : 1);
    return pix;
}

// Pages of many strips, the last one short, each depth as LZW stores it: every pixel survives.
TEST_F(TiffEncoderTest, LzwPagesOfManyStripsKeepEveryPixel) {
    struct Page {
        int depth;
        int width;
        int height;
    };
    // The last page is the small extreme: one pixel wide and three rows high, with noise in its
    // first row only (1 * 3 / 2 = 1 word).
    const Page pages[] = {{1, 3001, 1501}, {8, 777, 1201}, {32, 777, 601}, {8, 1, 3}};
    const auto path = folder_ / "pages.tif";
    std::vector<PixPtr> written;
    {
        ImageFile document(path, ImageFormat::Tiff, settings);
        for (const Page& page : pages) {
            written.push_back(noisyPage(page.depth, page.width, page.height, page.width));
            EXPECT_EQ(encodeImage(document, written.back().get()).outcome, PageOutcome::kAdded);
        }
        document.finish();
    }
    expectValid(path);
    for (std::size_t n = 0; n < written.size(); ++n) {
        SCOPED_TRACE("page " + std::to_string(n));
        PixPtr back(pixReadTiff(path.c_str(), static_cast<l_int32>(n)));
        ASSERT_TRUE(back);
        // Starts at 0 so that a comparison that cannot be made fails the test.
        l_int32 same = 0;
        pixEqual(written[n].get(), back.get(), &same);
        EXPECT_TRUE(same);
    }
}

// Rows given one by one: a page that ends short is completed with white, a page abandoned
// half-way is not among the pages, and the page after it is whole.
TEST_F(TiffEncoderTest, LzwPagesRowByRowAreCompletedOrLeftOut) {
    const PageLayout layout{500, 700, RowKind::Gray8, 150};
    const auto path = folder_ / "rows.tif";
    std::vector<std::uint8_t> row(layout.rowBytes());
    const auto rowFor = [&](int y) {
        for (std::size_t x = 0; x < row.size(); ++x) {
            // Values stay below 251, so no given pixel can pass for the white (255) of a completed
            // row. At x = 10, y = 20 the value is (70 + 260) % 251 = 79.
            row[x] = static_cast<std::uint8_t>((x * 7 + static_cast<std::size_t>(y) * 13) % 251);
        }
        // Every call refills the same buffer, so a row is good only until the next call.
        return row.data();
    };
    {
        ImageFile document(path, ImageFormat::Tiff, settings);
        document.beginPage(layout);
        for (int y = 0; y < 300; ++y) {
            document.writeRow(rowFor(y));
        }
        document.endPage();
        document.beginPage(layout);
        for (int y = 0; y < 450; ++y) {
            document.writeRow(rowFor(y));
        }
        EXPECT_TRUE(document.abandonPage());
        document.beginPage(layout);
        // Five rows more than the page holds: the surplus must neither lengthen the page nor
        // disturb its last rows.
        for (int y = 0; y < layout.height + 5; ++y) {
            document.writeRow(rowFor(y));
        }
        document.endPage();
        EXPECT_EQ(document.pageCount(), 2);
        document.finish();
    }
    expectValid(path);
    // identify prints each page's index with nothing between them, so exactly two pages give "01".
    EXPECT_EQ(runTool("identify -format '%p'", path).output, "01");
    for (int n = 0; n < 2; ++n) {
        PixPtr back(pixReadTiff(path.c_str(), n));
        ASSERT_TRUE(back);
        ASSERT_EQ(pixGetHeight(back.get()), layout.height);
        // Index 1 in the file is the third page begun, since the abandoned one takes no place.
        const int given = n == 0 ? 300 : layout.height;
        for (int y = 0; y < layout.height; ++y) {
            const std::uint8_t* expected = rowFor(y);
            for (int x = 0; x < layout.width; ++x) {
                l_uint32 value = 0;
                pixGetPixel(back.get(), x, y, &value);
                ASSERT_EQ(value, y < given ? expected[x] : 255u)
                    << "page " << n << " at " << x << "," << y;
            }
        }
    }
}

}  // namespace
}  // namespace norvane::server
