/*
 * Checks how a page is cropped, which pixel depth a TIFF file ends up holding, and how
 * compression, JPEG quality and file format are looked up. The TIFF checks make a round trip: a
 * generated page is written with one compression and read back, so the assertions see what the
 * file holds and not what the writer was given. The cropping, settings and format checks work in
 * memory and touch no file. The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "server/imaging/crop.h"
#include "server/imaging/image_file_settings.h"
#include "server/imaging/image_format.h"
#include "server/imaging/page_encoding.h"
#include "server/imaging/pix_rows.h"
#include "tests/server/imaging/test_images.h"

namespace norvane::server {
namespace {

using testing::makePage;

// `pix` written as a TIFF page with `compression` for its pixel type, and read back.
PixPtr storedAsTiff(PIX* pix, std::int32_t compression, const std::filesystem::path& path) {
    ImageFileSettings settings;
    // The compression is looked up by the pixel type of the page, so all three types get the same
    // code; the one under test then applies whether `pix` has 1, 8 or 32 bits.
    for (const std::int32_t pixelType : {kPixelBlackWhite, kPixelGray, kPixelRgb}) {
        settings.setTiffCompression(pixelType, compression);
    }
    writeImage(pix, path, ImageFormat::Tiff, settings);
    // pixRead gives null when it cannot read the file, so callers assert the result before they
    // use it.
    return PixPtr(pixRead(path.c_str()));
}

TEST(Crop, TakesTheRectangleClippedToTheImage) {
    PixPtr page = makePage(32, 300, 200, 0.1);
    pixSetResolution(page.get(), 150, 150);
    struct Case {
        int left, top, width, height;
        int expectedWidth, expectedHeight;
    };
    // The last case starts inside the page and runs over both far edges: 300 - 250 leaves 50
    // columns and 200 - 150 leaves 50 rows.
    const Case cases[] = {
        {0, 0, 100, 50, 100, 50},    // inside
        {0, 0, 300, 200, 300, 200},  // the whole image
        {0, 0, 900, 900, 300, 200},  // a scan area larger than the page
        {250, 150, 100, 100, 50, 50},
    };
    for (const Case& c : cases) {
        PixPtr cropped = cropImage(page.get(), c.left, c.top, c.width, c.height);
        ASSERT_TRUE(cropped);
        EXPECT_EQ(pixGetWidth(cropped.get()), c.expectedWidth);
        EXPECT_EQ(pixGetHeight(cropped.get()), c.expectedHeight);
        // The crop has to carry the resolution over, or the cut page would change its physical
        // size.
        EXPECT_EQ(pixGetXRes(cropped.get()), 150);
    }
    // A rectangle with nothing in it gives a null result, not an empty image. Left 300 is already
    // outside, as the last column of the page is 299.
    EXPECT_FALSE(cropImage(page.get(), 0, 0, 0, 100));
    EXPECT_FALSE(cropImage(page.get(), 0, 0, 100, -1));
    EXPECT_FALSE(cropImage(page.get(), 300, 0, 10, 10));
    EXPECT_FALSE(cropImage(nullptr, 0, 0, 10, 10));
}

// A TIFF page is stored as its compression can hold it: CCITT codes need 1 bit, JPEG cannot
// hold it; whatever fits is stored as it came.
TEST(TiffPage, ConvertsOnlyWhatTheCompressionCannotHold) {
    struct Case {
        int depth;
        std::int32_t compression;
        int expectedDepth;
    };
    // Depth grows in one case only: a 1-bit page for JPEG becomes 8-bit gray, since JPEG has no
    // 1-bit samples.
    const Case cases[] = {
        {8, kTiffCcittGroup4, 1}, {32, kTiffCcittGroup3, 1}, {32, kTiffCcittRle, 1},
        {1, kTiffCcittGroup4, 1}, {1, kTiffJpeg, 8},         {8, kTiffJpeg, 8},
        {32, kTiffJpeg, 32},      {1, kTiffLzw, 1},          {32, kTiffPackBits, 32},
        {8, kTiffNone, 8},
    };
    // The process id keeps test processes running at the same time off each other's file; within
    // the test each page overwrites the one before.
    const auto path = std::filesystem::temp_directory_path() /
                      ("norvane-tiff-page-" + std::to_string(::getpid()) + ".tif");
    for (const Case& c : cases) {
        PixPtr page = makePage(c.depth, 64, 48, 0.3);
        PixPtr fitted = storedAsTiff(page.get(), c.compression, path);
        ASSERT_TRUE(fitted);
        EXPECT_EQ(pixGetDepth(fitted.get()), c.expectedDepth)
            << "depth " << c.depth << ", compression " << c.compression;
        EXPECT_EQ(pixGetXRes(fitted.get()), 100);
    }
    // Binarising keeps the dark parts dark.
    PixPtr gray = makePage(8, 64, 48, 0.5);
    PixPtr binary = storedAsTiff(gray.get(), kTiffCcittGroup4, path);
    ASSERT_TRUE(binary);
    l_uint32 corner = 0, block = 0;
    pixGetPixel(binary.get(), 1, 1, &corner);
    pixGetPixel(binary.get(), 32, 10, &block);
    // Leptonica's 1-bit images use 1 for black, the reverse of 8-bit gray where 0 is black, so the
    // light corner reads 0 and the dark block 1.
    EXPECT_EQ(corner, 0u);
    EXPECT_EQ(block, 1u);
    // A colour-mapped page loses its map.
    PixPtr mapped(pixConvertGrayToColormap(gray.get()));
    // LZW is lossless and could hold palette indices, so it is the page writing that drops the
    // map, not the compression.
    PixPtr plain = storedAsTiff(mapped.get(), kTiffLzw, path);
    ASSERT_TRUE(plain);
    EXPECT_EQ(pixGetColormap(plain.get()), nullptr);
    std::filesystem::remove(path);
}

TEST(ImageFileSettings, CompressionFollowsThePixelTypeOfThePage) {
    ImageFileSettings settings;
    // The codes go straight into the map, so the lookup itself has to cope with 99, which it
    // answers with kTiffNone.
    settings.tiffCompressionByPixelType[kPixelBlackWhite] = kTiffCcittGroup4;
    settings.tiffCompressionByPixelType[kPixelRgb] = kTiffJpeg;
    settings.tiffCompressionByPixelType[kPixelGray] = 99;  // not a code the files offer
    EXPECT_EQ(settings.tiffCompressionFor(RowKind::Bit1), kTiffCcittGroup4);
    EXPECT_EQ(settings.tiffCompressionFor(RowKind::Rgb24), kTiffJpeg);
    EXPECT_EQ(settings.tiffCompressionFor(RowKind::Gray8), kTiffNone);
    // The quality is clamped to 1 to 100 when it is read: 0 gives 1 and 250 gives 100.
    settings.jpegQuality = 0;
    EXPECT_EQ(settings.effectiveJpegQuality(), 1);
    settings.jpegQuality = 250;
    EXPECT_EQ(settings.effectiveJpegQuality(), 100);
}

// Pixel types come from the network with every job; only the three that exist are kept.
TEST(ImageFileSettings, UnknownPixelTypesAreNotStored) {
    ImageFileSettings settings;
    for (std::int32_t pixelType = -1000; pixelType < 1000; ++pixelType) {
        settings.setTiffCompression(pixelType, kTiffLzw);
    }
    // Of the 2000 values tried, negative ones included, three leave an entry, so input cannot make
    // the map grow.
    EXPECT_EQ(settings.tiffCompressionByPixelType.size(), 3u);
    EXPECT_EQ(settings.tiffCompressionFor(RowKind::Gray8), kTiffLzw);
}

TEST(ImageFormat, FollowsTheExtensionInAnyCase) {
    EXPECT_EQ(imageFormatOf("/tmp/temp.bmp"), ImageFormat::Bmp);
    EXPECT_EQ(imageFormatOf("/tmp/temp.GIF"), ImageFormat::Gif);
    EXPECT_EQ(imageFormatOf("/tmp/temp.Jpg"), ImageFormat::Jpeg);
    EXPECT_EQ(imageFormatOf("/tmp/temp.pdf"), ImageFormat::Pdf);
    EXPECT_EQ(imageFormatOf("/tmp/temp.PNG"), ImageFormat::Png);
    EXPECT_EQ(imageFormatOf("/tmp/temp.tIf"), ImageFormat::Tiff);
    // Only the three-letter spelling counts as TIFF. A bare dot, or a name without a dot such as
    // "bmp", gives no format either.
    EXPECT_EQ(imageFormatOf("/tmp/temp.tiff"), std::nullopt);
    EXPECT_EQ(imageFormatOf("/tmp/temp."), std::nullopt);
    EXPECT_EQ(imageFormatOf("/tmp/bmp"), std::nullopt);
}

}  // namespace
}  // namespace norvane::server
