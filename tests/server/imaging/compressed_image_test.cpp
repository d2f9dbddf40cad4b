/*
 * Checks how compressedImageOf judges, from an open descriptor, whether an image file can go into
 * a PDF without being decoded, and how copyCompressedBytes hands on the bytes it described. One
 * test runs a table of good and unsuitable files through the first function; the other damages a
 * file between the two calls.
 */
#include "server/imaging/compressed_image.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "server/imaging/page_encoding.h"
#include "server/imaging/pix_ptr.h"

namespace norvane::server {
namespace {

namespace fs = std::filesystem;

class CompressedImageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("norvane-compressed-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    // Width and height differ, so a layout that swapped them would fail the checks for 40 and 30.
    fs::path ours(const std::string& name, int depth, ImageFormat format) {
        PixPtr pix(pixCreate(40, 30, depth));
        pixSetAll(pix.get());
        writeImage(pix.get(), root_ / name, format, ImageFileSettings{});
        return root_ / name;
    }
    // Writes through Leptonica directly, for the palette and 16-bit images that the tests need as
    // unsuitable input.
    fs::path leptonicas(const std::string& name, PIX* pix, int format) {
        EXPECT_EQ(pixWrite((root_ / name).c_str(), pix, format), 0);
        return root_ / name;
    }
    // The descriptor is closed before the result is returned, so callers may use only the
    // description, not copy bytes with it.
    static std::optional<CompressedImage> inspect(const fs::path& file) {
        const int fd = ::open(file.c_str(), O_RDONLY);
        const auto image = compressedImageOf(fd);
        ::close(fd);
        return image;
    }

    fs::path root_;
};

// What a PDF takes as it is compressed, and what it does not, in which case the page is decoded.
TEST_F(CompressedImageTest, WhatAPdfTakesAsItIs) {
    PixPtr mapped(pixCreate(40, 30, 8));
    // The pix takes ownership of the colormap and frees it, so it is not destroyed separately.
    pixSetColormap(mapped.get(), pixcmapCreateLinear(8, 256));
    PixPtr deep(pixCreate(40, 30, 16));
    std::ofstream(root_ / "text.jpg") << "not an image";
    const std::string jpeg = [&] {
        std::ifstream in(ours("whole.jpg", 32, ImageFormat::Jpeg), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    // Twenty bytes keep the JPEG start marker but cannot hold the complete frame header of a
    // colour image, which carries its size and components.
    std::ofstream(root_ / "cut.jpg", std::ios::binary) << jpeg.substr(0, 20);
    // Where coding is nullopt, kind is only a filler and is not compared.
    const struct {
        fs::path file;
        std::optional<ImageCoding> coding;
        RowKind kind;
    } cases[] = {
        {ours("colour.jpg", 32, ImageFormat::Jpeg), ImageCoding::Jpeg, RowKind::Rgb24},
        {ours("gray.jpg", 8, ImageFormat::Jpeg), ImageCoding::Jpeg, RowKind::Gray8},
        {ours("colour.png", 32, ImageFormat::Png), ImageCoding::PngData, RowKind::Rgb24},
        {ours("gray.png", 8, ImageFormat::Png), ImageCoding::PngData, RowKind::Gray8},
        {ours("bits.png", 1, ImageFormat::Png), ImageCoding::PngData, RowKind::Bit1},
        {leptonicas("palette.png", mapped.get(), IFF_PNG), std::nullopt, RowKind::Gray8},
        {leptonicas("deep.png", deep.get(), IFF_PNG), std::nullopt, RowKind::Gray8},
        {root_ / "text.jpg", std::nullopt, RowKind::Gray8},
        {root_ / "cut.jpg", std::nullopt, RowKind::Gray8},
    };
    for (const auto& c : cases) {
        const auto image = inspect(c.file);
        // Stops the test on a difference, so c.coding is dereferenced below only when it holds a
        // value.
        ASSERT_EQ(image.has_value(), c.coding.has_value()) << c.file;
        if (image) {
            EXPECT_EQ(image->coding, *c.coding) << c.file;
            EXPECT_EQ(image->layout.kind, c.kind) << c.file;
            EXPECT_EQ(image->layout.width, 40);
            EXPECT_EQ(image->layout.height, 30);
        }
    }
}

// A PNG whose image data was damaged is not copied into a document as if it were whole.
TEST_F(CompressedImageTest, DamagedImageDataIsRefusedWhileItIsCopied) {
    const fs::path png = ours("gray.png", 8, ImageFormat::Png);
    const int fd = ::open(png.c_str(), O_RDWR);
    const auto image = compressedImageOf(fd);
    ASSERT_TRUE(image);
    const char flipped = 0x55;
    // The byte is changed after the file was described, so the description is of the whole file
    // and the error has to come from the copying.
    ASSERT_EQ(::pwrite(fd, &flipped, 1, static_cast<off_t>(image->pieces.front().offset)), 1);
    // The count is not checked: bytes may reach the receiver before the error is thrown.
    std::size_t copied = 0;
    EXPECT_THROW(copyCompressedBytes(
                     fd, *image, [&](const std::uint8_t*, std::size_t size) { copied += size; }),
                 std::runtime_error);
    ::close(fd);
}

}  // namespace
}  // namespace norvane::server
