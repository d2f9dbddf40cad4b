#include "server/imaging/page_encoding.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/imaging/pix_rows.h"
#include "tests/server/documents/generated_pages.h"
#include "tests/server/imaging/test_images.h"

namespace norvane::server {
namespace {

using testing::makePage;

class PageEncodingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("norvane-encoding-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::filesystem::path folder_;
};

std::string bytesOf(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// How the rows of a page arrive.
enum class Rows { kWhole, kStopHalfWay, kThrowHalfWay };

// The rows of `pix`, all of them or up to half the page.
PageRows rowsOf(PIX* pix, Rows how) {
    return [pix, how](RowSink& sink) {
        std::vector<std::uint8_t> row(layoutOf(pix).rowBytes());
        for (l_int32 y = 0; y < pixGetHeight(pix); ++y) {
            if (how != Rows::kWhole && y == pixGetHeight(pix) / 2) {
                if (how == Rows::kThrowHalfWay) {
                    throw std::runtime_error("the encoder failed");
                }
                return false;
            }
            copyPixRow(pix, y, row);
            sink.writeRow(row.data());
        }
        return true;
    };
}

// The jobs' "skip blank pages" leaves out what holds no text and keeps what holds a little: a
// page of one line or only its footer is darker by less than 2% than a blank sheet with punch
// holes, so a share of dark pixels dropped the first and kept the second.
TEST_F(PageEncodingTest, SkippingBlankPagesKeepsNearlyEmptyOnes) {
    PageOptions skipBlank;
    skipBlank.leaveOutBlank = true;
    struct Case {
        const char* name;
        testing::GeneratedPage page;
        PageOutcome outcome;
    };
    const Case cases[] = {
        {"one line", testing::nearlyEmptyPage(testing::NearlyEmptyKind::OneLine),
         PageOutcome::kAdded},
        {"footer", testing::nearlyEmptyPage(testing::NearlyEmptyKind::PageFooter),
         PageOutcome::kAdded},
        {"punch holes", testing::blankPage(testing::BlankKind::PunchHoles), PageOutcome::kLeftOut},
        {"scanner noise", testing::blankPage(testing::BlankKind::ScannerNoise),
         PageOutcome::kLeftOut},
    };
    for (const ImageFormat format : {ImageFormat::Pdf, ImageFormat::Tiff}) {
        ImageFile document(folder_ / (format == ImageFormat::Pdf ? "kept.pdf" : "kept.tif"), format,
                           {});
        for (const Case& c : cases) {
            PIX* pix = c.page.image.get();
            EXPECT_EQ(
                encodePage(document, layoutOf(pix), skipBlank, rowsOf(pix, Rows::kWhole)).outcome,
                c.outcome)
                << c.name;
        }
        EXPECT_EQ(document.pageCount(), 2);
        document.finish();
    }
}

// A document's pages that the blank test leaves out, or whose rows stop or fail half-way, leave
// no trace: the file is byte for byte the document of the other pages alone. TIFF cannot take a
// page back out without leaving its bytes, so its page waits for the blank test; a page that
// fails after its rows began is unlinked there, and only PDF is checked byte for byte for it.
TEST_F(PageEncodingTest, PagesLeftOutOfADocumentLeaveNoTrace) {
    PixPtr text = makePage(8, 120, 160, 0.2);
    PixPtr photo = makePage(32, 90, 70, 0.5);
    PixPtr blank = makePage(32, 120, 160, 0.0);
    for (const ImageFormat format : {ImageFormat::Pdf, ImageFormat::Tiff}) {
        const bool pdf = format == ImageFormat::Pdf;
        SCOPED_TRACE(pdf ? "PDF" : "TIFF");
        PageOptions blankTest;
        blankTest.leaveOutBlank = true;
        const auto path = folder_ / (pdf ? "left-out.pdf" : "left-out.tif");
        {
            ImageFile document(path, format, {});
            const auto encode = [&](PIX* pix, Rows how) {
                return encodePage(document, layoutOf(pix), blankTest, rowsOf(pix, how)).outcome;
            };
            EXPECT_EQ(encode(text.get(), Rows::kWhole), PageOutcome::kAdded);
            EXPECT_EQ(encode(blank.get(), Rows::kWhole), PageOutcome::kLeftOut);
            EXPECT_EQ(encode(photo.get(), Rows::kStopHalfWay), PageOutcome::kNoPage);
            EXPECT_EQ(encode(photo.get(), Rows::kThrowHalfWay), PageOutcome::kFileFailed);
            EXPECT_EQ(encode(photo.get(), Rows::kWhole), PageOutcome::kAdded);
            EXPECT_EQ(document.pageCount(), 2);
            document.finish();
        }
        const auto plain = folder_ / (pdf ? "plain.pdf" : "plain.tif");
        {
            ImageFile document(plain, format, {});
            EXPECT_EQ(encodeImage(document, text.get()).outcome, PageOutcome::kAdded);
            EXPECT_EQ(encodeImage(document, photo.get()).outcome, PageOutcome::kAdded);
            document.finish();
        }
        if (pdf) {
            EXPECT_EQ(bytesOf(path), bytesOf(plain));
        } else {
            for (int page = 0; page < 2; ++page) {
                PixPtr a(pixReadTiff(path.c_str(), page));
                PixPtr b(pixReadTiff(plain.c_str(), page));
                ASSERT_TRUE(a && b);
                l_int32 same = 0;
                pixEqual(a.get(), b.get(), &same);
                EXPECT_TRUE(same) << "page " << page;
            }
            EXPECT_EQ(pixReadTiff(path.c_str(), 2), nullptr);

            // The blank page alone, without the pages that fail, leaves no byte.
            ImageFile document(path, format, {});
            for (PIX* pix : {text.get(), blank.get(), photo.get()}) {
                encodePage(document, layoutOf(pix), blankTest, rowsOf(pix, Rows::kWhole));
            }
            document.finish();
            EXPECT_EQ(bytesOf(path), bytesOf(plain));
        }
    }
}

// A single image whose rows stop or fail is no file, not even the file an earlier job left.
TEST_F(PageEncodingTest, ASingleImageThatFailsLeavesNoFile) {
    PixPtr page = makePage(32, 80, 60, 0.3);
    PageOptions options;
    options.endsFile = true;
    for (const char* name : {"page.bmp", "page.gif", "page.jpg", "page.png", "page.tif"}) {
        for (const Rows how : {Rows::kStopHalfWay, Rows::kThrowHalfWay}) {
            const auto path = folder_ / name;
            std::ofstream(path) << "file of an earlier job";
            ImageFile file(path, *imageFormatOf(path), {});
            const EncodedPage encoded =
                encodePage(file, layoutOf(page.get()), options, rowsOf(page.get(), how));
            EXPECT_EQ(encoded.outcome,
                      how == Rows::kStopHalfWay ? PageOutcome::kNoPage : PageOutcome::kFileFailed)
                << name;
            if (how == Rows::kThrowHalfWay) {
                EXPECT_EQ(encoded.failure, "the encoder failed");
            }
            if (holdsDocuments(*imageFormatOf(path))) {
                EXPECT_THROW(file.finish(), std::runtime_error) << name;
            }
            EXPECT_FALSE(std::filesystem::exists(path)) << name;
        }
    }
}

}  // namespace
}  // namespace norvane::server
