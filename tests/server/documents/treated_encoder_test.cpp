#include "server/documents/treated_encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "server/documents/ocr_languages.h"
#include "server/documents/straighten.h"
#include "server/documents/treated_pages.h"
#include "server/imaging/image_file.h"
#include "server/imaging/page_encoding.h"
#include "tests/server/documents/generated_pages.h"
#include "tests/server/documents/ocr_test_worker.h"
#include "tests/server/imaging/external_tool.h"

// Image files whose pages pass through the document stage, as the fronts' jobs write them.
namespace norvane::server {
namespace {

using testing::GeneratedPage;
using testing::runCommand;

DocumentStageSettings installedSettings() {
    DocumentStageSettings settings;
    settings.limits = testing::testLimits();
    settings.languages = installedOcrLanguages(ocrDataFolder());
    settings.scriptDetection = scriptDetectionInstalled(ocrDataFolder());
    return settings;
}

std::shared_ptr<DocumentStage> stageWith(const DocumentStageSettings& settings,
                                         std::vector<std::string> command = {}) {
    if (command.empty()) {
        command = testing::testWorkerCommand(settings.limits);
    }
    return std::make_shared<DocumentStage>(std::move(command), settings);
}

PageTreatment searchable() {
    PageTreatment treatment;
    treatment.searchable = true;
    return treatment;
}

class TreatedEncoderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("treated_encoder_test_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::filesystem::path file(const std::string& name) const { return folder_ / name; }

    // An image file whose pages pass through `stage` as `treatment` says; notes are kept by page.
    ImageFileSettings treatedBy(std::shared_ptr<DocumentStage> stage, PageTreatment treatment) {
        ImageFileSettings settings;
        TreatedPageHooks hooks;
        hooks.note = [this](int page, const std::string& note) { notes_[page] += note + "\n"; };
        settings.pageStage =
            std::make_shared<TreatedPages>(std::move(stage), std::move(treatment), hooks);
        return settings;
    }

    std::string pageText(const std::filesystem::path& pdf, int page) const {
        return runCommand("pdftotext -enc UTF-8 -f " + std::to_string(page) + " -l " +
                          std::to_string(page) + " '" + pdf.string() + "' -")
            .output;
    }

    // The images of a PDF's pages, as pdfimages takes them out.
    std::vector<PixPtr> pageImages(const std::filesystem::path& pdf) const {
        const std::filesystem::path out = folder_ / (pdf.stem().string() + "-images");
        std::filesystem::create_directories(out);
        EXPECT_EQ(
            runCommand("pdfimages -all '" + pdf.string() + "' '" + (out / "page").string() + "'")
                .exitCode,
            0);
        std::vector<PixPtr> images;
        for (int i = 0;; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "page-%03d.jpg", i);
            if (!std::filesystem::exists(out / name)) {
                return images;
            }
            images.emplace_back(pixRead((out / name).c_str()));
        }
    }

    std::filesystem::path folder_;
    std::map<int, std::string> notes_;
};

bool checksClean(const std::filesystem::path& pdf) {
    const auto check = testing::runTool("qpdf --check", pdf);
    EXPECT_EQ(check.exitCode, 0) << check.output;
    return check.exitCode == 0;
}

// Recognised pages stream into the PDF as they come, the blank rule may still leave one out on
// the way, and the document is finished only with each page's text: a strict checker passes it,
// a reader finds each page's words, and the images are the very bytes of the same pages written
// without the stage.
TEST_F(TreatedEncoderTest, SearchablePagesStreamAndTheDocumentWaitsForTheirText) {
    testing::PageRecipe english;
    english.words = 120;
    testing::PageRecipe russian = english;
    russian.script = testing::Script::Cyrillic;
    const GeneratedPage first = testing::letterPage(english);
    const GeneratedPage blank = testing::blankPage(testing::BlankKind::PunchHoles);
    const GeneratedPage second = testing::letterPage(russian);

    ImageFile treated(file("treated.pdf"), ImageFormat::Pdf,
                      treatedBy(stageWith(installedSettings()), searchable()));
    ImageFile plain(file("plain.pdf"), ImageFormat::Pdf, {});
    PageOptions leaveOutBlank;
    leaveOutBlank.leaveOutBlank = true;
    for (ImageFile* document : {&treated, &plain}) {
        EXPECT_EQ(encodeImage(*document, first.image.get(), leaveOutBlank).outcome,
                  PageOutcome::kAdded);
        const EncodedPage left = encodeImage(*document, blank.image.get(), leaveOutBlank);
        EXPECT_EQ(left.outcome, PageOutcome::kLeftOut);
        EXPECT_NE(left.leftOutBecause.find("punch hole"), std::string::npos) << left.leftOutBecause;
        EXPECT_EQ(encodeImage(*document, second.image.get(), leaveOutBlank).outcome,
                  PageOutcome::kAdded);
        document->finish();
    }

    ASSERT_TRUE(checksClean(file("treated.pdf")));
    EXPECT_NE(pageText(file("treated.pdf"), 1).find("Dear Ms Harper,"), std::string::npos);
    EXPECT_NE(pageText(file("treated.pdf"), 2).find("Уважаемая Анна Сергеевна,"),
              std::string::npos);
    const auto info = testing::runTool("pdfinfo", file("treated.pdf")).output;
    EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
    ASSERT_EQ(runCommand("pdfimages -all '" + file("treated.pdf").string() + "' '" +
                         file("treated").string() + "'")
                  .exitCode,
              0);
    ASSERT_EQ(runCommand("pdfimages -all '" + file("plain.pdf").string() + "' '" +
                         file("plain").string() + "'")
                  .exitCode,
              0);
    for (const char* image : {"-000.jpg", "-001.jpg"}) {
        EXPECT_EQ(runCommand("cmp '" + file("treated").string() + image + "' '" +
                             file("plain").string() + image + "'")
                      .exitCode,
                  0)
            << image;
    }
    EXPECT_TRUE(notes_.empty()) << notes_.begin()->second;
}

// Pages the stage crops and straightens go into the file as it gives them back: the PDF's page
// is the sheet without its backing and level, with its text; a TIFF takes the level page too.
TEST_F(TreatedEncoderTest, PagesAreStoredAsTheStageGivesThemBack) {
    auto stage = stageWith(installedSettings());
    testing::PageRecipe skewed;
    skewed.words = 150;
    skewed.turnedDegrees = 3;
    const GeneratedPage turned = testing::letterPage(skewed);
    const GeneratedPage sheet = testing::sheetOnDarkBacking();
    PageTreatment treatment = searchable();
    treatment.straighten = true;
    treatment.crop = true;

    ImageFile pdf(file("level.pdf"), ImageFormat::Pdf, treatedBy(stage, treatment));
    EXPECT_TRUE(pdf.abandonsPagesWithoutTrace());
    for (const GeneratedPage* page : {&turned, &sheet}) {
        ASSERT_EQ(encodeImage(pdf, page->image.get()).outcome, PageOutcome::kAdded);
    }
    pdf.finish();
    ASSERT_TRUE(checksClean(file("level.pdf")));
    EXPECT_NE(pageText(file("level.pdf"), 1).find("Dear Ms Harper,"), std::string::npos);
    const std::vector<PixPtr> images = pageImages(file("level.pdf"));
    ASSERT_EQ(images.size(), 2U);
    const auto left = findSkew(images[0].get());
    EXPECT_TRUE(!left || std::abs(*left) < 0.1) << *left;
    EXPECT_NEAR(pixGetWidth(images[1].get()), sheet.paper.width, 3);
    EXPECT_NEAR(pixGetHeight(images[1].get()), sheet.paper.height, 3);

    PageTreatment level;
    level.straighten = true;
    ImageFile tiff(file("level.tif"), ImageFormat::Tiff, treatedBy(stage, level));
    ASSERT_EQ(encodeImage(tiff, turned.image.get()).outcome, PageOutcome::kAdded);
    tiff.finish();
    const PixPtr stored(pixRead(file("level.tif").c_str()));
    ASSERT_TRUE(stored);
    const auto tiffLeft = findSkew(stored.get());
    EXPECT_TRUE(!tiffLeft || std::abs(*tiffLeft) < 0.1) << *tiffLeft;
    EXPECT_TRUE(notes_.empty()) << notes_.begin()->second;
}

// A page too large for the recogniser's memory, one whose worker fails, and a server without
// recognition data: the page is in the document with its image and without text, the document is
// whole, and the job is told why, page by page (or once for the document).
TEST_F(TreatedEncoderTest, PagesTheStageCannotRecogniseAreKeptAndTold) {
    const GeneratedPage page = testing::letterPage({});
    DocumentStageSettings small = installedSettings();
    small.limits.memoryBytes = std::size_t{150} << 20;
    DocumentStageSettings failing = installedSettings();
    DocumentStageSettings none;
    struct Case {
        std::string name;
        std::shared_ptr<DocumentStage> stage;
        int notedPage;
        std::string note;
    };
    PageTreatment english = searchable();
    english.language = "eng";
    const Case cases[] = {
        {"large", stageWith(small), 1, "too large for text recognition's memory limit of 150 MB"},
        {"failing", stageWith(failing, {"/bin/false"}), 1, "no text layer: "},
        {"none", stageWith(none), 0, "no text layer: no text recognition data is installed"},
    };
    for (const Case& c : cases) {
        notes_.clear();
        const std::filesystem::path path = file(c.name + ".pdf");
        ImageFile document(path, ImageFormat::Pdf, treatedBy(c.stage, english));
        ASSERT_EQ(encodeImage(document, page.image.get()).outcome, PageOutcome::kAdded);
        document.finish();
        ASSERT_TRUE(checksClean(path)) << c.name;
        EXPECT_EQ(pageText(path, 1).find("Harper"), std::string::npos) << c.name;
        EXPECT_EQ(pageImages(path).size(), 1U) << c.name;
        ASSERT_EQ(notes_.size(), 1U) << c.name;
        EXPECT_EQ(notes_.begin()->first, c.notedPage) << c.name;
        EXPECT_NE(notes_.begin()->second.find(c.note), std::string::npos)
            << c.name << ": " << notes_.begin()->second;
    }
}

}  // namespace
}  // namespace norvane::server
