#include "server/documents/document_stage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <vector>

#include "server/documents/ocr_languages.h"
#include "tests/eventually.h"
#include "tests/server/documents/generated_pages.h"
#include "tests/server/documents/ocr_test_worker.h"

namespace norvane::server {
namespace {

using testing::GeneratedPage;
using testing::letterPage;
using testing::PageRecipe;
using testing::Script;

DocumentStageSettings installedSettings() {
    DocumentStageSettings settings;
    settings.limits = testing::testLimits();
    settings.languages = installedOcrLanguages(ocrDataFolder());
    settings.scriptDetection = scriptDetectionInstalled(ocrDataFolder());
    return settings;
}

PageTreatment everything() {
    return {true, true, true, true, {}};
}

bool samePixels(PIX* a, PIX* b) {
    l_int32 same = 0;
    return pixEqual(a, b, &same) == 0 && same == 1;
}

// Pages come back in the order they went in, each straightened, upright and recognised in the
// language of its script, while two workers take them in turn.
TEST(DocumentStage, TreatsPagesInOrderOnTwoWorkers) {
    DocumentStage stage(testing::testWorkerCommand(), installedSettings());
    PageRecipe turned;
    turned.words = 150;
    turned.turnedDegrees = 3;
    PageRecipe upsideDown;
    upsideDown.script = Script::Cyrillic;
    upsideDown.words = 150;
    upsideDown.quarterTurns = 2;
    PageRecipe sideways;
    sideways.words = 150;
    sideways.quarterTurns = 1;
    sideways.dpi = 400;
    const std::vector<PageRecipe> recipes = {turned, upsideDown, sideways};
    std::vector<GeneratedPage> pages;
    std::vector<std::future<TreatedPage>> results;
    for (const PageRecipe& recipe : recipes) {
        pages.push_back(letterPage(recipe));
        results.push_back(stage.submit(PixPtr(pixClone(pages.back().image.get())), everything()));
    }
    const int expectedTurns[] = {0, 2, 3};
    const char* languages[] = {"eng", "rus", "eng"};
    const double straightened[] = {-3, 0, 0};
    for (std::size_t i = 0; i < results.size(); ++i) {
        const TreatedPage page = results[i].get();
        EXPECT_TRUE(page.notes.empty()) << i << ": " << page.notes.front();
        EXPECT_TRUE(page.recognised) << i;
        EXPECT_EQ(page.language, languages[i]);
        EXPECT_EQ(page.quarterTurns, expectedTurns[i]) << i;
        EXPECT_NEAR(page.straightenedDegrees, straightened[i], 0.1) << i;
        EXPECT_GE(testing::wordAccuracy(pages[i].words, page.words), 0.98) << i;
        EXPECT_FALSE(page.paper);
    }
}

// A page alone finds the other worker idle and is recognised in halves by both, its words in
// their order with their places on the whole page.
TEST(DocumentStage, RecognisesAPageAloneInHalvesOnBothWorkers) {
    DocumentStage stage(testing::testWorkerCommand(), installedSettings());
    const GeneratedPage page = letterPage({});
    PageTreatment searchable;
    searchable.searchable = true;
    searchable.language = "eng";
    const TreatedPage treated = stage.submit(PixPtr(pixClone(page.image.get())), searchable).get();
    ASSERT_TRUE(treated.recognised) << treated.notes.front();
    const std::vector<pid_t> workers = stage.workerProcesses();
    EXPECT_GT(workers[0], 0);
    EXPECT_GT(workers[1], 0);
    EXPECT_GE(testing::wordsInOrder(page.words, treated.words), 0.98);
    const WordBox& last = treated.words.back();
    EXPECT_EQ(last.text, page.boxes.back().text);
    EXPECT_NEAR(last.box.top, page.boxes.back().box.top, 3);
}

// Where a box drawn on a page lies once the page is turned `degrees` clockwise about its middle,
// as the generated pages are: its middle.
std::pair<double, double> turnedMiddle(const PixelBox& box, double degrees, PIX* page) {
    const double radians = degrees * M_PI / 180;
    const double middleX = pixGetWidth(page) / 2.0;
    const double middleY = pixGetHeight(page) / 2.0;
    const double x = box.left + box.width / 2.0 - middleX;
    const double y = box.top + box.height / 2.0 - middleY;
    return {x * std::cos(radians) - y * std::sin(radians) + middleX,
            x * std::sin(radians) + y * std::cos(radians) + middleY};
}

// A page skewed on the glass and stored as it came is recognised all the same (the recogniser's
// own layout analysis finds next to nothing on a page turned a couple of degrees clockwise), its
// words placed where they lie on the page as stored, which is left as it was.
TEST(DocumentStage, RecognisesSkewedPagesThatAreNotStraightened) {
    DocumentStage stage(testing::testWorkerCommand(), installedSettings());
    for (const double degrees : {2.0, 3.0, 5.0, -2.0}) {
        PageRecipe recipe;
        recipe.words = 120;
        recipe.turnedDegrees = degrees;
        const GeneratedPage page = letterPage(recipe);
        PageTreatment searchable;
        searchable.searchable = true;
        searchable.language = "eng";
        const TreatedPage treated =
            stage.submit(PixPtr(pixClone(page.image.get())), searchable).get();
        ASSERT_TRUE(treated.recognised) << degrees;
        EXPECT_GE(testing::wordAccuracy(page.words, treated.words), 0.98) << degrees;
        EXPECT_TRUE(samePixels(treated.image.get(), page.image.get())) << degrees;
        for (const std::size_t drawn : {std::size_t{0}, page.boxes.size() - 1}) {
            const WordBox& found = drawn == 0 ? treated.words.front() : treated.words.back();
            const auto [x, y] = turnedMiddle(page.boxes[drawn].box, degrees, page.image.get());
            EXPECT_NEAR(found.box.left + found.box.width / 2.0, x, 4) << degrees;
            EXPECT_NEAR(found.box.top + found.box.height / 2.0, y, 4) << degrees;
        }
    }
}

// A page that is too large for the recogniser's memory limit, or for which no recognition data
// is installed, is kept whole, as it came, and says why it has no text layer.
TEST(DocumentStage, KeepsPagesItCannotRecogniseAndSaysWhy) {
    const GeneratedPage page = letterPage({});
    struct Case {
        DocumentStageSettings settings;
        PageTreatment treatment;
        std::string note;
    };
    DocumentStageSettings small = installedSettings();
    small.limits.memoryBytes = std::size_t{150} << 20;
    DocumentStageSettings none;
    none.limits = testing::testLimits();
    PageTreatment german;
    german.searchable = true;
    german.language = "deu";
    PageTreatment searchable;
    searchable.searchable = true;
    // In English, so that no worker needs to start: the page is refused before it is sent.
    PageTreatment english = searchable;
    english.language = "eng";
    const Case cases[] = {
        {small, english, "too large for text recognition's memory limit of 150 MB"},
        {none, searchable, "no text recognition data is installed"},
        {installedSettings(), german, "recognition data for deu is not installed"},
        {none, everything(), "not turned upright: script detection data is not installed"},
    };
    for (const Case& c : cases) {
        DocumentStage stage(testing::testWorkerCommand(c.settings.limits), c.settings);
        const TreatedPage treated =
            stage.submit(PixPtr(pixClone(page.image.get())), c.treatment).get();
        EXPECT_FALSE(treated.recognised);
        EXPECT_TRUE(treated.words.empty());
        std::string notes;
        for (const std::string& note : treated.notes) {
            notes += note + "\n";
        }
        EXPECT_NE(notes.find(c.note), std::string::npos) << notes;
        EXPECT_TRUE(samePixels(treated.image.get(), page.image.get())) << c.note;
    }
}

// A worker that fails leaves its page whole and without text; pages still queued when the stage
// stops come back untreated rather than lost.
TEST(DocumentStage, GivesBackEveryPageWhenWorkersFailOrItStops) {
    DocumentStageSettings settings = installedSettings();
    settings.workers = 1;
    settings.limits.pageTime = std::chrono::milliseconds(200);
    std::vector<std::future<TreatedPage>> results;
    const GeneratedPage page = testing::nearlyEmptyPage(testing::NearlyEmptyKind::OneLine);
    {
        DocumentStage stage({"/bin/sh", "-c", "exec sleep 600"}, settings);
        for (int i = 0; i < 4; ++i) {
            PageTreatment searchable;
            searchable.searchable = true;
            searchable.language = "eng";
            results.push_back(stage.submit(PixPtr(pixClone(page.image.get())), searchable));
        }
        const TreatedPage first = results.front().get();
        EXPECT_FALSE(first.recognised);
        ASSERT_EQ(first.notes.size(), 1u);
        EXPECT_NE(first.notes.front().find("took longer than"), std::string::npos);
        EXPECT_TRUE(samePixels(first.image.get(), page.image.get()));
    }
    // A page under way when the stage stops ends at once, however long its recognition may take.
    settings.limits.pageTime = std::chrono::hours(1);
    std::future<TreatedPage> underWay;
    {
        DocumentStage stage({"/bin/sh", "-c", "exec sleep 600"}, settings);
        PageTreatment searchable;
        searchable.searchable = true;
        searchable.language = "eng";
        underWay = stage.submit(PixPtr(pixClone(page.image.get())), searchable);
        ASSERT_TRUE(testing::eventually([&] { return stage.workerProcesses().front() > 0; }));
    }
    const TreatedPage stopped = underWay.get();
    EXPECT_TRUE(samePixels(stopped.image.get(), page.image.get()));
    ASSERT_EQ(stopped.notes.size(), 1u);
    EXPECT_EQ(stopped.notes.front(), "no text layer: text recognition was stopped");
    for (std::size_t i = 1; i < results.size(); ++i) {
        const TreatedPage treated = results[i].get();
        ASSERT_TRUE(treated.image) << i;
        EXPECT_TRUE(samePixels(treated.image.get(), page.image.get()));
        EXPECT_FALSE(treated.recognised);
        EXPECT_FALSE(treated.notes.empty());
    }
}

}  // namespace
}  // namespace norvane::server
