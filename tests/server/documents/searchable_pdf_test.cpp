#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "server/documents/document_stage.h"
#include "server/documents/ocr_languages.h"
#include "server/documents/text_layer.h"
#include "server/imaging/pdf_encoder.h"
#include "server/imaging/pix_rows.h"
#include "tests/server/documents/generated_pages.h"
#include "tests/server/documents/ocr_test_worker.h"
#include "tests/server/imaging/external_tool.h"

namespace norvane::server {
namespace {

using testing::GeneratedPage;
using testing::runCommand;
using testing::runTool;

class SearchablePdf : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("searchable_pdf_test_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::string file(const std::string& name) const { return (folder_ / name).string(); }

    std::filesystem::path folder_;
};

// The size of a page as the PDF encoder gives it, for the layer's words to land on the image.
TextLayerPage layerPage(PIX* page) {
    const PageLayout layout = layoutOf(page);
    const double dpi = layout.dpi > 0 ? layout.dpi : 300;
    return {layout.width, layout.height, layout.width * 72 / dpi, layout.height * 72 / dpi};
}

void withTextLayers(PdfEncoder& encoder) {
    encoder.carryTextLayers(textLayerFontObjects, textLayerFontEntry);
}

std::string pageText(const std::string& pdf, int page) {
    return runCommand("pdftotext -enc UTF-8 -f " + std::to_string(page) + " -l " +
                      std::to_string(page) + " '" + pdf + "' -")
        .output;
}

// English and Russian pages recognised by the document stage are written with their text layer
// as the pages stream: the file passes a strict check, a reader finds the words, and the images
// are the very bytes of the same document written without the layer.
TEST_F(SearchablePdf, RecognisedPagesAreFoundAndTheirImagesUnchanged) {
    DocumentStageSettings settings;
    settings.limits = testing::testLimits();
    settings.languages = installedOcrLanguages(ocrDataFolder());
    settings.scriptDetection = scriptDetectionInstalled(ocrDataFolder());
    DocumentStage stage(testing::testWorkerCommand(), settings);
    testing::PageRecipe russian;
    russian.script = testing::Script::Cyrillic;
    russian.words = 120;
    testing::PageRecipe english;
    english.words = 120;
    std::vector<GeneratedPage> pages;
    pages.push_back(testing::letterPage(english));
    pages.push_back(testing::letterPage(russian));
    PageTreatment searchable;
    searchable.searchable = true;

    PdfEncoder layered(file("layered.pdf"), 75);
    PdfEncoder plain(file("plain.pdf"), 75);
    withTextLayers(layered);
    std::vector<std::future<TreatedPage>> texts;
    for (const GeneratedPage& page : pages) {
        // The rows go to the file as they are scanned; the page's text follows later.
        for (PdfEncoder* encoder : {&layered, &plain}) {
            encoder->beginPage(layoutOf(page.image.get()));
            writePixRows(page.image.get(), *encoder);
            encoder->endPage();
        }
        texts.push_back(stage.submit(PixPtr(pixClone(page.image.get())), searchable));
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const TreatedPage treated = texts[i].get();
        ASSERT_TRUE(treated.recognised);
        layered.addPageText(static_cast<int>(i),
                            textLayerContent(treated.words, layerPage(treated.image.get())));
    }
    layered.finish();
    plain.finish();

    const auto check = testing::runTool("qpdf --check", file("layered.pdf"));
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_NE(pageText(file("layered.pdf"), 1).find("Dear Ms Harper,"), std::string::npos);
    EXPECT_NE(pageText(file("layered.pdf"), 2).find("Уважаемая Анна Сергеевна,"),
              std::string::npos);
    EXPECT_EQ(pageText(file("plain.pdf"), 1).find("Harper"), std::string::npos);
    ASSERT_EQ(runCommand("pdfimages -all '" + file("layered.pdf") + "' '" + file("layered") + "'")
                  .exitCode,
              0);
    ASSERT_EQ(
        runCommand("pdfimages -all '" + file("plain.pdf") + "' '" + file("plain") + "'").exitCode,
        0);
    for (const char* image : {"-000.jpg", "-001.jpg"}) {
        EXPECT_EQ(
            runCommand("cmp '" + file("layered") + image + "' '" + file("plain") + image + "'")
                .exitCode,
            0)
            << image;
    }
}

// Text that comes while a later page is under way, after a page was left out, or never, still
// gives a document every reader takes, each page with its own words.
TEST_F(SearchablePdf, TextLayersComeInAnyOrderOrNotAtAll) {
    const GeneratedPage page = testing::nearlyEmptyPage(testing::NearlyEmptyKind::OneLine, 100);
    const PageWords first = {{"first", {100, 100, 300, 50}, {100, 100, 300, 50}, 90}};
    const PageWords third = {{"third", {100, 200, 300, 50}, {100, 200, 300, 50}, 90}};
    const TextLayerPage size = layerPage(page.image.get());
    PdfEncoder encoder(file("order.pdf"), 75);
    withTextLayers(encoder);
    const PageLayout layout = layoutOf(page.image.get());
    const auto wholePage = [&] {
        encoder.beginPage(layout);
        writePixRows(page.image.get(), encoder);
        encoder.endPage();
    };
    wholePage();
    // A page left out half-way, with the first page's text arriving in its middle.
    encoder.beginPage(layout);
    std::vector<std::uint8_t> row(layout.rowBytes(), 0xFF);
    encoder.writeRow(row.data());
    encoder.addPageText(0, textLayerContent(first, size));
    ASSERT_TRUE(encoder.abandonPage());
    wholePage();
    wholePage();
    encoder.addPageText(2, textLayerContent(third, size));
    EXPECT_THROW(encoder.addPageText(2, textLayerContent(third, size)), std::runtime_error);
    EXPECT_THROW(encoder.addPageText(3, textLayerContent(third, size)), std::runtime_error);
    encoder.finish();

    const auto check = testing::runTool("qpdf --check", file("order.pdf"));
    EXPECT_EQ(check.exitCode, 0) << check.output;
    const std::string info = runTool("pdfinfo", file("order.pdf")).output;
    EXPECT_NE(info.find("Pages:"), std::string::npos) << info;
    EXPECT_EQ(std::stoi(info.substr(info.find("Pages:") + 6)), 3) << info;
    EXPECT_NE(pageText(file("order.pdf"), 1).find("first"), std::string::npos);
    EXPECT_EQ(pageText(file("order.pdf"), 2).find_first_not_of(" \n\f"), std::string::npos);
    EXPECT_NE(pageText(file("order.pdf"), 3).find("third"), std::string::npos);
}

}  // namespace
}  // namespace norvane::server
