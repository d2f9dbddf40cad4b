#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "server/imaging/image_file.h"
#include "server/imaging/page_encoding.h"
#include "server/imaging/pix_rows.h"
#include "tests/server/imaging/external_tool.h"
#include "tests/server/imaging/test_images.h"

namespace norvane::server {
namespace {

using testing::makePage;
using testing::runTool;

// Gives each test a folder named after the process id and removes it afterwards with whatever the
// test wrote.
class ImageFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("norvane-imaging-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::filesystem::path folder_;
};

// What `identify` reports for the first image of a file: width, height, x resolution.
std::string identified(const std::filesystem::path& file) {
    // Adding 0.5 before int() rounds the resolution, so a file that stores 99.99 still reports
    // 100. The doubled backslash leaves \n for identify itself to turn into a line end.
    return runTool("identify -units PixelsPerInch -format '%w %h %[fx:int(resolution.x+0.5)]\\n'",
                   file)
        .output;
}

// A whole image as the next page of `file`; false when the file takes none.
bool addImage(ImageFile& file, PIX* pix) {
    return encodeImage(file, pix).outcome == PageOutcome::kAdded;
}

// The page count that pdfinfo reads; -1 when it reads none.
int pdfPages(const std::filesystem::path& file) {
    const std::string info = runTool("pdfinfo", file).output;
    const auto label = info.find("Pages:");
    // Skips the six characters of the label; stoi then passes over the blanks before the number.
    return label == std::string::npos ? -1 : std::stoi(info.substr(label + 6));
}

TEST_F(ImageFilesTest, EveryFormatOpensInAnIndependentReader) {
    ImageFileSettings settings;
    settings.jpegQuality = 60;
    const ImageFormat formats[] = {ImageFormat::Bmp, ImageFormat::Gif,  ImageFormat::Jpeg,
                                   ImageFormat::Png, ImageFormat::Tiff, ImageFormat::Pdf};
    const char* extensions[] = {"bmp", "gif", "jpg", "png", "tif", "pdf"};
    // One bit, eight bits and 32 bits per pixel stand for black and white, gray and colour pages.
    for (int depth : {1, 8, 32}) {
        PixPtr page = makePage(depth, 170, 110, 0.2);
        for (int f = 0; f < 6; ++f) {
            const auto path = folder_ / ("page" + std::to_string(depth) + "." + extensions[f]);
            SCOPED_TRACE(path.string());
            writeImage(page.get(), path, formats[f], settings);
            struct stat info {};
            ASSERT_EQ(::stat(path.c_str(), &info), 0);
            // The file must be readable and writable by its owner alone, whichever format was
            // written.
            EXPECT_EQ(info.st_mode & 0777, 0600u);
            if (formats[f] == ImageFormat::Pdf) {
                const auto check = runTool("qpdf --check", path);
                EXPECT_EQ(check.exitCode, 0) << check.output;
                // The exit code is checked as well as the text, so that a warning shows up with
                // its own output.
                EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
                EXPECT_EQ(pdfPages(path), 1);
                continue;
            }
            const auto identify = runTool("identify", path);
            EXPECT_EQ(identify.exitCode, 0) << identify.output;
            // GIF has no resolution; the others keep the page's 100 dpi.
            const std::string expected =
                formats[f] == ImageFormat::Gif ? "170 110 " : "170 110 100\n";
            // Only as many characters as expected are compared, so for GIF the third number is
            // ignored whatever identify prints there.
            EXPECT_EQ(identified(path).substr(0, expected.size()), expected);
        }
    }
}

// The file's bytes as another reader finds them on disk now.
std::string bytesOnDisk(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// A reader that follows a page's file as it grows (an eSCL page sent while it is scanned) finds
// the format's header on disk as soon as the page has begun, before its first row.
TEST_F(ImageFilesTest, TheHeaderIsInTheFileAsSoonAsThePageBegins) {
    struct Case {
        ImageFormat format;
        const char* name;
        std::string start;       // what the file begins with
        std::string headerPart;  // what the header holds further on
    };
    const Case cases[] = {
        {ImageFormat::Jpeg, "page.jpg", "\xFF\xD8", "\xFF\xDA"},  // start of image, of scan
        {ImageFormat::Png, "page.png", "\x89PNG\r\n\x1A\n", "IHDR"},
        {ImageFormat::Pdf, "page.pdf", "%PDF-1.4", "/DCTDecode"},
    };
    for (const Case& page : cases) {
        SCOPED_TRACE(page.name);
        const auto path = folder_ / page.name;
        ImageFile file(path, page.format, ImageFileSettings{});
        file.beginPage({2000, 3000, RowKind::Rgb24, 300});
        const std::string bytes = bytesOnDisk(path);
        EXPECT_TRUE(bytes.starts_with(page.start));
        EXPECT_NE(bytes.find(page.headerPart), std::string::npos);
    }
}

// JPEG files and the JPEG pages of PDF documents of many strips, given row by row as a device
// gives them, open in independent readers without a complaint (djpeg exits 2 on a warning such
// as a bad restart marker); the PDF's page is the same JPEG stream as the file's but for the
// density in its header, so both decode to the same pixels.
TEST_F(ImageFilesTest, JpegAndPdfPagesOfManyStripsPassIndependentReaders) {
    for (const RowKind kind : {RowKind::Rgb24, RowKind::Gray8, RowKind::Bit1}) {
        const PageLayout layout{1203, 1701, kind, 200};
        SCOPED_TRACE(static_cast<int>(kind));
        std::vector<std::uint8_t> row(layout.rowBytes());
        const auto writePage = [&](ImageFile& file) {
            file.beginPage(layout);
            for (std::int32_t y = 0; y < layout.height; ++y) {
                for (std::size_t x = 0; x < row.size(); ++x) {
                    row[x] = static_cast<std::uint8_t>((x * 7 + static_cast<std::size_t>(y) * 3) ^
                                                       (x / 40 + static_cast<std::size_t>(y) / 30));
                }
                file.writeRow(row.data());
            }
            file.endPage();
            file.finish();
        };
        const auto jpeg = folder_ / "strips.jpg";
        const auto pdf = folder_ / "strips.pdf";
        {
            ImageFile file(jpeg, ImageFormat::Jpeg, ImageFileSettings{});
            writePage(file);
        }
        if (kind != RowKind::Bit1) {  // a 1-bit PDF page is no JPEG
            ImageFile file(pdf, ImageFormat::Pdf, ImageFileSettings{});
            writePage(file);
        }
        const auto decodedJpeg = runTool("djpeg -outfile /dev/null", jpeg);
        EXPECT_EQ(decodedJpeg.exitCode, 0) << decodedJpeg.output;
        EXPECT_EQ(identified(jpeg), "1203 1701 200\n");
        if (kind == RowKind::Bit1) {
            continue;
        }
        const auto check = runTool("qpdf --check", pdf);
        EXPECT_EQ(check.exitCode, 0) << check.output;
        EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
        const auto extracted = folder_ / "strips-page";
        ASSERT_EQ(std::system(
                      ("pdfimages -j '" + pdf.string() + "' '" + extracted.string() + "'").c_str()),
                  0);
        const std::filesystem::path page = extracted.string() + "-000.jpg";
        const auto decodedPage = runTool("djpeg -outfile /dev/null", page);
        EXPECT_EQ(decodedPage.exitCode, 0) << decodedPage.output;
        EXPECT_EQ(runTool("djpeg -pnm", page).output, runTool("djpeg -pnm", jpeg).output);
    }
}

TEST_F(ImageFilesTest, LosslessFormatsKeepEveryPixel) {
    ImageFileSettings settings;
    for (int depth : {1, 8, 32}) {
        PixPtr page = makePage(depth, 97, 61, 0.3);
        for (const char* extension : {"bmp", "gif", "png", "tif"}) {
            const auto path = folder_ / (std::string("exact.") + extension);
            writeImage(page.get(), path, *imageFormatOf(path), settings);
            PixPtr back(pixRead(path.c_str()));
            ASSERT_TRUE(back) << path;
            l_int32 same = 0;
            pixEqual(page.get(), back.get(), &same);
            EXPECT_TRUE(same) << path << " from depth " << depth;
        }
    }
}

TEST_F(ImageFilesTest, EveryTiffCompressionAtEveryDepthPassesTiffinfo) {
    struct Compression {
        std::int32_t code;
        const char* scheme;  // as tiffinfo names it
    };
    const Compression compressions[] = {
        {kTiffNone, "None"},
        {kTiffCcittRle, "CCITT RLE"},
        {kTiffCcittGroup3, "CCITT Group 3"},
        {kTiffCcittGroup4, "CCITT Group 4"},
        {kTiffLzw, "LZW"},
        {kTiffJpeg, "JPEG"},
        {kTiffPackBits, "PackBits"},
    };
    for (int depth : {1, 8, 32}) {
        PixPtr page = makePage(depth, 123, 77, 0.25);
        for (const Compression& compression : compressions) {
            ImageFileSettings settings;
            settings.tiffCompressionByPixelType[pixelTypeOf(rowKindOf(page.get()))] =
                compression.code;
            const auto path = folder_ / "page.TIF";
            SCOPED_TRACE("depth " + std::to_string(depth) + ", " + compression.scheme);
            writeImage(page.get(), path, ImageFormat::Tiff, settings);
            const auto info = runTool("tiffinfo -D", path);
            EXPECT_EQ(info.exitCode, 0) << info.output;
            EXPECT_NE(info.output.find(std::string("Compression Scheme: ") + compression.scheme),
                      std::string::npos)
                << info.output;
            EXPECT_EQ(info.output.find("rror"), std::string::npos) << info.output;
            EXPECT_EQ(info.output.find("arning"), std::string::npos) << info.output;
            EXPECT_NE(info.output.find("Resolution: 100, 100 pixels/inch"), std::string::npos);
            EXPECT_EQ(runTool("identify", path).exitCode, 0);
        }
    }
}

TEST_F(ImageFilesTest, GifOfOneBitOrOfOneColourIsWrittenAndLeavesTheImageUnchanged) {
    PixPtr page = makePage(1, 64, 64, 0.3);
    // A separate copy taken before writing, since the writer works on the page itself and could
    // change it in place.
    PixPtr before(pixCopy(nullptr, page.get()));
    writeImage(page.get(), folder_ / "page.gif", ImageFormat::Gif, {});
    l_int32 same = 0;
    pixEqual(page.get(), before.get(), &same);
    EXPECT_TRUE(same);
    EXPECT_EQ(pixGetDepth(page.get()), 1);

    // Leptonica packs red, green and blue from the top byte down: 0x10203000 is red 16, green 32,
    // blue 48. A page of a single colour is the smallest case for a GIF palette.
    for (l_uint32 colour : {0x10203000u, 0xffffff00u}) {
        PixPtr plain(pixCreate(40, 30, 32));
        pixSetAllArbitrary(plain.get(), colour);
        const auto path = folder_ / "plain.gif";
        writeImage(plain.get(), path, ImageFormat::Gif, {});
        PixPtr back(pixRead(path.c_str()));
        ASSERT_TRUE(back);
        // A GIF reads back as palette indices, so the palette is resolved first; otherwise pixel
        // would hold an index and not a colour.
        PixPtr rgb(pixRemoveColormap(back.get(), REMOVE_CMAP_TO_FULL_COLOR));
        l_uint32 pixel = 0;
        pixGetPixel(rgb.get(), 20, 15, &pixel);
        // The lowest byte is no part of the colour and is masked out.
        EXPECT_EQ(pixel & 0xffffff00u, colour);
    }
}

TEST_F(ImageFilesTest, SaveQualityGovernsJpegFiles) {
    PixPtr page = makePage(32, 300, 200, 0.3);
    PixPtr noisy(pixAddGaussianNoise(page.get(), 40.0f));  // detail a low quality throws away
    std::uintmax_t sizes[2] = {};
    const std::int32_t qualities[2] = {10, 95};
    for (int i = 0; i < 2; ++i) {
        ImageFileSettings settings;
        settings.jpegQuality = qualities[i];
        const auto path = folder_ / ("quality" + std::to_string(qualities[i]) + ".jpg");
        writeImage(noisy.get(), path, ImageFormat::Jpeg, settings);
        sizes[i] = std::filesystem::file_size(path);
    }
    // The file at quality 95 must be more than twice as large as the one at 10. If the setting
    // were ignored, both would have the same size.
    EXPECT_LT(sizes[0] * 2, sizes[1]);
}

// BMP counts its sizes in 32 bits: a page whose file would pass 4 GB (a colour page of 70,000
// pixels square) is refused before the file takes a byte of it, and no file is left.
TEST_F(ImageFilesTest, ABmpPageBeyondFourGigabytesIsRefused) {
    const auto path = folder_ / "huge.bmp";
    {
        ImageFile file(path, ImageFormat::Bmp, {});
        EXPECT_THROW(file.beginPage({70000, 70000, RowKind::Rgb24, 600}), std::runtime_error);
        EXPECT_EQ(std::filesystem::file_size(path), 0u);
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(ImageFilesTest, ReplacesALinkInsteadOfWritingThroughIt) {
    const auto target = folder_ / "victim";
    std::ofstream(target) << "keep";
    const auto path = folder_ / "temp.png";
    std::filesystem::create_symlink(target, path);
    writeImage(makePage(8, 10, 10, 0).get(), path, ImageFormat::Png, {});
    // is_symlink looks at the entry itself without following it, so this shows that the link was
    // replaced by a file.
    EXPECT_FALSE(std::filesystem::is_symlink(path));
    std::ifstream victim(target);
    std::string text;
    victim >> text;
    EXPECT_EQ(text, "keep");
}

TEST_F(ImageFilesTest, MultipageFilesHoldEveryPage) {
    ImageFileSettings settings;
    settings.tiffCompressionByPixelType[kPixelBlackWhite] = kTiffCcittGroup4;
    settings.tiffCompressionByPixelType[kPixelGray] = kTiffLzw;
    settings.tiffCompressionByPixelType[kPixelRgb] = kTiffJpeg;
    for (const char* name : {"doc.tif", "doc.PDF"}) {
        const auto path = folder_ / name;
        ImageFile document(path, *imageFormatOf(path), settings);
        for (int depth : {1, 8, 32}) {
            EXPECT_TRUE(addImage(document, makePage(depth, 200, 280, 0.1).get()));
        }
        document.finish();
        if (imageFormatOf(path) == ImageFormat::Tiff) {
            const auto info = runTool("tiffinfo -D", path);
            EXPECT_EQ(info.exitCode, 0) << info.output;
            EXPECT_NE(info.output.find("CCITT Group 4"), std::string::npos);
            EXPECT_NE(info.output.find("LZW"), std::string::npos);
            EXPECT_NE(info.output.find("JPEG"), std::string::npos);
            EXPECT_EQ(runTool("identify -format '%p\\n'", path).output, "0\n1\n2\n");
        } else {
            const auto check = runTool("qpdf --check", path);
            EXPECT_EQ(check.exitCode, 0) << check.output;
            EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
            EXPECT_EQ(pdfPages(path), 3);
        }
    }
}

// PDF pages given row by row: a page abandoned half-way (a device that failed) leaves nothing,
// the pages around it stay whole, and each image reads back as it went in (1 bit without loss,
// black staying black) at the page's size in points.
TEST_F(ImageFilesTest, PdfPagesRowByRowWithOneAbandoned) {
    const auto path = folder_ / "rows.pdf";
    PixPtr bits = makePage(1, 120, 90, 0.3);
    PixPtr colour = makePage(32, 150, 100, 0.2);
    ImageFileSettings settings;
    settings.jpegQuality = 90;
    {
        ImageFile document(path, ImageFormat::Pdf, settings);
        EXPECT_TRUE(addImage(document, bits.get()));
        document.beginPage({300, 400, RowKind::Rgb24, 100});
        const std::vector<std::uint8_t> row(900, 0x40);
        for (int y = 0; y < 200; ++y) {
            document.writeRow(row.data());
        }
        EXPECT_TRUE(document.abandonPage());
        EXPECT_TRUE(addImage(document, colour.get()));
        EXPECT_EQ(document.pageCount(), 2);
        document.finish();
    }
    const auto check = runTool("qpdf --check", path);
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
    EXPECT_EQ(pdfPages(path), 2);
    const std::string sizes = runTool("pdfinfo -f 1 -l 2", path).output;
    EXPECT_NE(sizes.find("86.4 x 64.8 pts"), std::string::npos) << sizes;

    const auto extracted = folder_ / "image";
    ASSERT_EQ(std::system(
                  ("pdfimages -png '" + path.string() + "' '" + extracted.string() + "'").c_str()),
              0);
    PixPtr first(pixRead((extracted.string() + "-000.png").c_str()));
    ASSERT_TRUE(first);
    PixPtr firstBits(pixConvertTo1(first.get(), 128));
    l_int32 same = 0;
    pixEqual(firstBits.get(), bits.get(), &same);
    EXPECT_TRUE(same);
    PixPtr second(pixRead((extracted.string() + "-001.png").c_str()));
    ASSERT_TRUE(second);
    l_float32 rms = 0;
    pixCompareRGB(second.get(), colour.get(), L_COMPARE_ABS_DIFF, 0, nullptr, nullptr, &rms,
                  nullptr);
    EXPECT_LT(rms, 3.0f);
}

// A peer decides how many pages a document gets: past its limits a document takes no page, and
// what it holds is still a whole file. A single image takes its one page whatever the limit.
TEST_F(ImageFilesTest, AFileTakesPagesUpToItsLimits) {
    struct Case {
        const char* name;
        DocumentLimits limits;
        int pagesTaken;
    };
    const Case cases[] = {
        {"pages.tif", {.maxPages = 2}, 2},
        {"pages.pdf", {.maxPages = 2}, 2},
        {"page.png", {.maxPages = 2}, 1},
        {"page.gif", {}, 1},
    };
    for (const auto& [name, limits, pagesTaken] : cases) {
        const auto path = folder_ / name;
        ImageFile document(path, *imageFormatOf(path), {}, limits);
        for (int page = 0; page < pagesTaken; ++page) {
            EXPECT_FALSE(document.full()) << name;
            EXPECT_TRUE(addImage(document, makePage(8, 100, 140, 0.1).get())) << name;
        }
        EXPECT_TRUE(document.full()) << name;
        EXPECT_EQ(encodeImage(document, makePage(8, 100, 140, 0.1).get()).outcome,
                  PageOutcome::kFileFailed)
            << name;
        document.finish();
        if (imageFormatOf(path) == ImageFormat::Pdf) {
            EXPECT_EQ(pdfPages(path), pagesTaken) << name;
        } else {
            EXPECT_EQ(runTool("identify -format '%p\\n'", path).output,
                      pagesTaken == 2 ? "0\n1\n" : "0\n")
                << name;
        }
    }
}

TEST_F(ImageFilesTest, AFileWithoutPagesLeavesNoFileNotEvenAnEarlierOne) {
    for (const char* name : {"temp.tif", "temp.pdf", "temp.jpg", "temp.bmp"}) {
        const auto path = folder_ / name;
        std::ofstream(path) << "file of an earlier job";
        ImageFile file(path, *imageFormatOf(path), {});
        EXPECT_THROW(file.finish(), std::runtime_error);
        EXPECT_FALSE(std::filesystem::exists(path)) << name;
    }
}

// A file dropped before it ended (a job torn down mid-batch) is no file: it goes, whatever pages
// it had, and a file that ended cannot be ended again or lose its file. A single image whose page
// is abandoned is lost at once, since it has no other page to show.
TEST_F(ImageFilesTest, OnlyAnEndedFileLeavesAFile) {
    for (const char* name : {"dropped.tif", "dropped.pdf", "dropped.png", "dropped.jpg"}) {
        const auto path = folder_ / name;
        const bool document = holdsDocuments(*imageFormatOf(path));
        {
            ImageFile file(path, *imageFormatOf(path), {});
            if (document) {
                EXPECT_TRUE(addImage(file, makePage(8, 100, 140, 0.1).get()));
            }
            file.beginPage({100, 140, RowKind::Gray8, 0});
        }
        EXPECT_FALSE(std::filesystem::exists(path)) << name;

        if (!document) {
            ImageFile file(path, *imageFormatOf(path), {});
            file.beginPage({100, 140, RowKind::Gray8, 0});
            EXPECT_FALSE(file.abandonPage()) << name;
            EXPECT_FALSE(std::filesystem::exists(path)) << name;
            EXPECT_THROW(file.finish(), std::runtime_error) << name;
        }

        ImageFile file(path, *imageFormatOf(path), {});
        EXPECT_TRUE(addImage(file, makePage(8, 100, 140, 0.1).get()));
        file.finish();
        EXPECT_THROW(file.finish(), std::runtime_error) << name;
        EXPECT_FALSE(addImage(file, makePage(8, 100, 140, 0.1).get()));
        EXPECT_TRUE(std::filesystem::exists(path)) << name;
    }
}

}  // namespace
}  // namespace norvane::server
