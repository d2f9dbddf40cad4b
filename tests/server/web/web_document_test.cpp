#include "server/web/web_document.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <regex>

#include "server/imaging/page_encoding.h"
#include "server/imaging/pix_ptr.h"
#include "server/web/turned_image.h"
#include "tests/server/imaging/external_tool.h"

namespace norvane::server::web {
namespace {

namespace fs = std::filesystem;
using norvane::testing::runTool;

class WebDocumentTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folder; the removal below clears what an earlier process with the same id may have left.
        root_ = fs::temp_directory_path() / ("norvane-web-document-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }

    // A page as a scan leaves it: an image file that may carry a resolution of its own.
    WebPage page(const std::string& name, int width, int height, int depth, int format, int dpi) {
        PixPtr pix(pixCreate(width, height, depth));
        // Setting every bit gives white at 8 and 32 bits per pixel, but black at 1.
        pixSetAll(pix.get());
        const fs::path file = root_ / name;
        EXPECT_EQ(pixWrite(file.c_str(), pix.get(), format), 0);
        // Any format other than PNG is labelled as JPEG, so a test with a third format has to
        // extend this choice.
        return {file, format == IFF_PNG ? "image/png" : "image/jpeg", width, height, dpi};
    }

    // A page as this server's own encoders write it, of a picture that changes everywhere.
    WebPage scanned(const std::string& name, int depth, ImageFormat format, int dpi) {
        PixPtr pix(pixCreate(120, 90, depth));
        for (int y = 0; y < 90; ++y) {
            for (int x = 0; x < 120; ++x) {
                const auto value = static_cast<l_uint32>((x * 7 + y * 13) % 256);
                if (depth == 32) {
                    pixSetRGBPixel(pix.get(), x, y, value, 255 - value, (x * y) % 256);
                } else {
                    pixSetPixel(pix.get(), x, y, depth == 1 ? (value > 127 ? 1 : 0) : value);
                }
            }
        }
        const fs::path file = root_ / name;
        writeImage(pix.get(), file, format, ImageFileSettings{});
        return {file, format == ImageFormat::Png ? "image/png" : "image/jpeg", 120, 90, dpi};
    }

    fs::path root_;
};

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The data of a PNG file's IDAT chunks, one after the other: its zlib stream.
std::string imageData(const std::string& png) {
    std::string data;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(png[i]); };
        const std::size_t length = (static_cast<std::size_t>(byte(at)) << 24) |
                                   (byte(at + 1) << 16) | (byte(at + 2) << 8) | byte(at + 3);
        if (png.compare(at + 4, 4, "IDAT") == 0) {
            data += png.substr(at + 8, length);
        }
        at += 12 + length;
    }
    return data;
}

bool samePixels(const fs::path& a, const fs::path& b) {
    PixPtr first(pixRead(a.c_str()));
    PixPtr second(pixRead(b.c_str()));
    if (!first || !second) {
        return false;
    }
    PixPtr firstColour(pixConvertTo32(first.get()));
    PixPtr secondColour(pixConvertTo32(second.get()));
    l_int32 same = 0;
    return pixEqual(firstColour.get(), secondColour.get(), &same) == 0 && same == 1;
}

// The pages are copied into the document as their files hold them compressed: a JPEG's bytes as
// they are, a PNG's image data as it is, nothing decoded (so a page of any size costs the build a
// buffer), and what a reader of PDF decodes is the page's picture, pixel for pixel.
TEST_F(WebDocumentTest, PagesGoInAsTheirFilesHoldThemCompressed) {
    const std::vector<WebPage> pages = {
        scanned("page-1-1.jpg", 32, ImageFormat::Jpeg, 150),
        scanned("page-2-1.png", 8, ImageFormat::Png, 150),
        scanned("page-3-1.png", 32, ImageFormat::Png, 300),
        scanned("page-4-1.png", 1, ImageFormat::Png, 75),
    };
    const fs::path pdf = root_ / "document.pdf";
    writeDocumentPdf(pages, pdf);
    const std::string document = readFile(pdf);
    const std::string jpeg = readFile(pages[0].file);
    EXPECT_NE(document.find(jpeg), std::string::npos) << "the JPEG, byte for byte";
    for (std::size_t i = 1; i < pages.size(); ++i) {
        const std::string data = imageData(readFile(pages[i].file));
        ASSERT_FALSE(data.empty());
        EXPECT_NE(document.find(data), std::string::npos) << pages[i].file;
    }
    const auto check = runTool("qpdf --check", pdf);
    EXPECT_EQ(check.exitCode, 0) << check.output;
    const auto info = runTool("pdfinfo -f 1 -l 4", pdf);
    EXPECT_TRUE(std::regex_search(info.output, std::regex("Page +4 size: +115.2 x 86.4 pts")))
        << info.output;
    const auto images = norvane::testing::runCommand("cd '" + root_.string() +
                                                     "' && pdfimages -png document.pdf shown");
    ASSERT_EQ(images.exitCode, 0) << images.output;
    for (std::size_t i = 1; i < pages.size(); ++i) {
        const fs::path shown = root_ / ("shown-00" + std::to_string(i) + ".png");
        EXPECT_TRUE(samePixels(shown, pages[i].file)) << shown;
    }
}

// A PDF point is 1/72 inch, so a side is pixels / dpi * 72: 300 pixels at 150 dpi are 2 inches, or
// 144 points.
TEST_F(WebDocumentTest, EachPageHasTheSizeOfItsAreaAtItsResolution) {
    const std::vector<WebPage> pages = {
        page("page-1-1.jpg", 300, 150, 32, IFF_JFIF_JPEG, 150),  // 2 x 1 in
        page("page-2-1.png", 100, 400, 1, IFF_PNG, 100),         // 1 x 4 in
        page("page-3-1.jpg", 600, 600, 8, IFF_JFIF_JPEG, 300),   // 2 x 2 in
    };
    const fs::path pdf = root_ / "document.pdf";
    writeDocumentPdf(pages, pdf);
    const auto check = runTool("qpdf --check", pdf);
    EXPECT_EQ(check.exitCode, 0) << check.output;
    const auto info = runTool("pdfinfo -f 1 -l 3", pdf);
    ASSERT_EQ(info.exitCode, 0) << info.output;
    // pdfinfo pads its columns with spaces.
    const auto says = [&](const std::string& pattern) {
        return std::regex_search(info.output, std::regex(pattern));
    };
    // The newline in the pattern keeps a count such as 30 from matching.
    EXPECT_TRUE(says("Pages: +3\\n")) << info.output;
    EXPECT_TRUE(says("Page +1 size: +144 x 72 pts")) << info.output;
    EXPECT_TRUE(says("Page +2 size: +72 x 288 pts")) << info.output;
    EXPECT_TRUE(says("Page +3 size: +144 x 144 pts")) << info.output;
}

// A turn is the PDF page's rotation: the image goes in as it was scanned, the page keeps the
// size of its area, and a reader shows it turned.
TEST_F(WebDocumentTest, TurnedPagesAreRotatedPagesOfTheSameImages) {
    std::vector<WebPage> pages = {
        scanned("page-1-1.jpg", 32, ImageFormat::Jpeg, 150),
        scanned("page-2-1.png", 8, ImageFormat::Png, 150),
        scanned("page-3-1.jpg", 8, ImageFormat::Jpeg, 150),
        scanned("page-4-1.jpg", 8, ImageFormat::Jpeg, 150),
    };
    for (int i = 0; i < 4; ++i) {
        pages[i].quarterTurns = i == 0 ? 1 : i == 1 ? 3 : i == 2 ? 2 : 0;
    }
    const fs::path pdf = root_ / "document.pdf";
    writeDocumentPdf(pages, pdf);
    EXPECT_NE(readFile(pdf).find(readFile(pages[0].file)), std::string::npos);
    const auto check = runTool("qpdf --check", pdf);
    EXPECT_EQ(check.exitCode, 0) << check.output;
    const auto info = runTool("pdfinfo -f 1 -l 4", pdf);
    const auto says = [&](const std::string& pattern) {
        return std::regex_search(info.output, std::regex(pattern));
    };
    EXPECT_TRUE(says("Page +1 size: +57.6 x 43.2 pts")) << info.output;
    EXPECT_TRUE(says("Page +1 rot: +90\n")) << info.output;
    EXPECT_TRUE(says("Page +2 rot: +270\n")) << info.output;
    EXPECT_TRUE(says("Page +3 rot: +180\n")) << info.output;
    EXPECT_TRUE(says("Page +4 rot: +0\n")) << info.output;
}

// A page taken away as an image is turned: a JPEG of whole blocks without being encoded again,
// one of partial blocks encoded anew, a PNG pixel for pixel.
TEST_F(WebDocumentTest, APageTakenAsAnImageIsTurned) {
    const auto turnedPicture = [](const fs::path& file, int turns) {
        PixPtr picture(pixRead(file.c_str()));
        return PixPtr(pixRotateOrth(picture.get(), turns));
    };
    const auto same = [](PIX* a, const fs::path& file) {
        PixPtr b(pixRead(file.c_str()));
        PixPtr first(pixConvertTo32(a));
        PixPtr second(pixConvertTo32(b.get()));
        l_int32 equal = 0;
        return pixEqual(first.get(), second.get(), &equal) == 0 && equal == 1;
    };
    // A JPEG encoded again gets the tables of another quality (a half turn keeps a JPEG's tables
    // as they are; a quarter turn would transpose them).
    const auto quantTables = [](const fs::path& file) {
        const std::string jpeg = readFile(file);
        std::string tables;
        for (std::size_t at = jpeg.find("\xFF\xDB");
             at != std::string::npos && at + 4 < jpeg.size(); at = jpeg.find("\xFF\xDB", at + 2)) {
            const std::size_t length = (static_cast<unsigned char>(jpeg[at + 2]) << 8) |
                                       static_cast<unsigned char>(jpeg[at + 3]);
            tables += jpeg.substr(at, length + 2);
        }
        return tables;
    };
    const struct {
        WebPage page;
        int turns;
        bool asItWas;  // the JPEG's own coefficients, or the PNG's pixels
    } cases[] = {
        {page("whole-blocks.jpg", 128, 64, 32, IFF_JFIF_JPEG, 150), 2, true},
        {page("whole-blocks-quarter.jpg", 128, 64, 32, IFF_JFIF_JPEG, 150), 1, true},
        {scanned("partial-blocks.jpg", 32, ImageFormat::Jpeg, 150), 3, false},
        {scanned("gray.png", 8, ImageFormat::Png, 150), 2, true},
        {scanned("bits.png", 1, ImageFormat::Png, 150), 1, true},
    };
    for (const auto& c : cases) {
        WebPage turned = c.page;
        turned.quarterTurns = c.turns;
        const fs::path target = root_ / ("turned-" + c.page.file.filename().string());
        writeTurnedImage(turned, target);
        const PixPtr expected = turnedPicture(c.page.file, c.turns);
        PixPtr written(pixRead(target.c_str()));
        ASSERT_TRUE(written) << target;
        EXPECT_EQ(pixGetWidth(written.get()), pixGetWidth(expected.get())) << target;
        EXPECT_EQ(pixGetHeight(written.get()), pixGetHeight(expected.get())) << target;
        if (c.page.contentType == "image/png") {
            EXPECT_TRUE(same(expected.get(), target)) << target;
        } else if (c.turns == 2 || !c.asItWas) {
            EXPECT_EQ(quantTables(target) == quantTables(c.page.file), c.asItWas) << target;
        }
    }
}

TEST_F(WebDocumentTest, APageThatCannotBeReadLeavesNoDocument) {
    std::vector<WebPage> pages = {page("page-1-1.jpg", 30, 30, 8, IFF_JFIF_JPEG, 150)};
    // The missing file comes after a readable page, so a document begun with the first page would
    // be noticed too.
    pages.push_back({root_ / "gone.jpg", "image/jpeg", 30, 30, 150});
    const fs::path pdf = root_ / "document.pdf";
    EXPECT_THROW(writeDocumentPdf(pages, pdf), std::runtime_error);
    EXPECT_FALSE(fs::exists(pdf));
}

}  // namespace
}  // namespace norvane::server::web
