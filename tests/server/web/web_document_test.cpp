/*
 * Writes small image files, has them joined into a PDF, and lets the external tools qpdf and
 * pdfinfo judge the result. The pages are described by pixel size and resolution, from which the
 * size on paper must follow. A second test checks that a missing image ends in an exception and
 * leaves no file behind.
 */
#include "server/web/web_document.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>

#include "server/imaging/pix_ptr.h"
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

    fs::path root_;
};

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
