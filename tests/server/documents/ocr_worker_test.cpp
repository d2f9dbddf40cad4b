/*
 * Runs real worker processes on generated pages and compares their answers with the words, boxes
 * and turns the pages were drawn with. The process itself is watched from outside through /proc,
 * and its id shows whether one worker went on or a new one took over. Shell commands stand in for
 * workers that hang or fail. The message lines and the choice of language are tested without a
 * process. Pages go through one OcrWorker in turn, so a check on a later page also depends on how
 * the earlier one left the worker.
 */
#include "server/documents/ocr_worker.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <csignal>
#include <fstream>
#include <string>

#include "server/documents/document_stage.h"
#include "server/documents/ocr_languages.h"
#include "server/documents/upright.h"
#include "tests/server/documents/generated_pages.h"
#include "tests/server/documents/ocr_test_worker.h"
#include "tests/user_mode_emulation.h"

namespace norvane::server {
namespace {

using testing::GeneratedPage;
using testing::letterPage;
using testing::PageRecipe;
using testing::Script;

// What follows the colon is returned untrimmed, so the tab belongs to the value and callers
// compare with "\t1". A process that is gone or a field that is missing gives an empty string,
// which fails such a comparison.
std::string statusField(pid_t process, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(process) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field + ":")) {
            return line.substr(field.size() + 1);
        }
    }
    return {};
}

// Entries in environ end with a zero byte, not a newline. The whole entry has to match, so looking
// for "OMP_THREAD_LIMIT=1" does not accept "OMP_THREAD_LIMIT=16".
bool environmentHas(pid_t process, const std::string& variable) {
    std::ifstream environment("/proc/" + std::to_string(process) + "/environ");
    for (std::string entry; std::getline(environment, entry, '\0');) {
        if (entry == variable) {
            return true;
        }
    }
    return false;
}

PageRecipe letter(Script script, int words = 120) {
    PageRecipe recipe;
    recipe.script = script;
    recipe.words = words;
    return recipe;
}

// Each page is recognised in its own language, with its words at their places, by a worker of
// one thread that keeps running from page to page, and that stop signals end although the server
// blocks them where it starts its workers.
TEST(OcrWorker, RecognisesEnglishAndRussianPagesOnOneThread) {
    // A child process inherits the signal mask of the thread that starts it. SIGTERM therefore has
    // to be blocked before the worker exists, or the SigBlk check below would pass without proving
    // anything.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &stopSignals, &before);
    OcrWorker worker(testing::testWorkerCommand(), testing::testLimits());
    // Stays -1 until the first page is served; from then on it holds the process id that the next
    // page must meet again.
    pid_t first = -1;
    for (const auto& [script, language] :
         {std::pair{Script::Latin, "eng"}, std::pair{Script::Cyrillic, "rus"}}) {
        const GeneratedPage page = letterPage(letter(script));
        const OcrAnswer answer = worker.recognise(page.image.get(), language);
        ASSERT_TRUE(answer.served()) << answer.failure;
        EXPECT_GE(testing::wordAccuracy(page.words, answer.words), 0.98) << language;
        // front() on an empty list is undefined, so the test has to stop here when no words came
        // back.
        ASSERT_FALSE(answer.words.empty());
        const WordBox& drawn = page.boxes.front();
        const WordBox& found = answer.words.front();
        EXPECT_EQ(found.text, drawn.text);
        EXPECT_NEAR(found.box.left, drawn.box.left, 3);
        EXPECT_NEAR(found.box.top, drawn.box.top, 3);
        EXPECT_NEAR(found.box.width, drawn.box.width, 4);
        EXPECT_GE(found.line.height, found.box.height);
        EXPECT_GT(found.confidence, 80);
        if (first < 0) {
            first = worker.process();
        }
        EXPECT_EQ(worker.process(), first);
        // Under user-mode emulation /proc describes the emulator's process, whose thread count is
        // not the worker's own.
        if (!testing::underUserModeEmulation()) {
            EXPECT_EQ(statusField(worker.process(), "Threads"), "\t1");
        }
        EXPECT_TRUE(environmentHas(worker.process(), "OMP_THREAD_LIMIT=1"));
        // The mask is printed as 16 hex digits, with signal n at bit n - 1. A SIGTERM still
        // blocked, signal 15, would show as 0000000000004000.
        EXPECT_EQ(statusField(worker.process(), "SigBlk"), "\t0000000000000000");
    }
    // The mask belongs to the thread, which goes on to run other tests, so the earlier one is put
    // back.
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// Script detection tells English from Russian pages and how far a page is turned, so that it
// can be turned back upright, on the reduced copy it is given.
TEST(OcrWorker, DetectsScriptAndOrientation) {
    OcrWorker worker(testing::testWorkerCommand(), testing::testLimits());
    const std::vector<std::string> installed = installedOcrLanguages(ocrDataFolder());
    struct Case {
        Script script;
        int quarterTurns;
        const char* language;
    };
    const Case cases[] = {{Script::Latin, 0, "eng"},
                          {Script::Cyrillic, 0, "rus"},
                          {Script::Latin, 2, "eng"},
                          {Script::Latin, 1, "eng"},
                          {Script::Cyrillic, 3, "rus"}};
    for (const Case& c : cases) {
        PageRecipe recipe = letter(c.script, 150);
        recipe.quarterTurns = c.quarterTurns;
        const GeneratedPage page = letterPage(recipe);
        const OcrAnswer answer = worker.detectScript(scriptDetectionCopy(page.image.get()).get());
        ASSERT_TRUE(answer.served()) << answer.failure;
        ASSERT_TRUE(answer.script) << c.language << " " << c.quarterTurns;
        EXPECT_EQ(languageForScript(answer.script->script, installed), c.language);
        // Turning back completes the circle: a page turned once needs 3 more quarter turns, and an
        // upright one gives 4 % 4 = 0.
        EXPECT_EQ(uprightQuarterTurns(*answer.script), (4 - c.quarterTurns) % 4)
            << c.language << " turned " << c.quarterTurns << ", confidence "
            << answer.script->orientationConfidence;
    }
    // Pages with too little text to tell are never turned.
    for (const auto kind : {testing::NearlyEmptyKind::OneLine, testing::NearlyEmptyKind::PageFooter,
                            testing::NearlyEmptyKind::PageNumberWords}) {
        const GeneratedPage page = testing::nearlyEmptyPage(kind);
        const OcrAnswer answer = worker.detectScript(scriptDetectionCopy(page.image.get()).get());
        ASSERT_TRUE(answer.served()) << answer.failure;
        // The message reads the script only when the check fails, and the check can fail only when
        // there is a script.
        EXPECT_TRUE(!answer.script || uprightQuarterTurns(*answer.script) == 0)
            << static_cast<int>(kind) << ": " << answer.script->quarterTurns << " at "
            << answer.script->orientationConfidence;
    }
}

// A page that does not fit in the worker's memory ends that worker alone: the page is answered
// with the reason, and the next page is served by a new worker.
TEST(OcrWorker, APageBeyondTheMemoryLimitEndsOnlyItsWorker) {
    if (testing::kSanitized) {
        GTEST_SKIP() << "a sanitizer's runtime does not fit in a worker's memory limit";
    }
    if (testing::underUserModeEmulation()) {
        GTEST_SKIP() << "under an emulator the worker's memory limit holds the emulator's memory";
    }
    OcrWorkerLimits limits;
    // 300 MiB. The huge page below takes one byte a pixel, 256,000,000 bytes or about 244 MiB,
    // which leaves little room for working copies.
    limits.memoryBytes = std::size_t{300} << 20;
    OcrWorker worker(testing::testWorkerCommand(limits), limits);
    const GeneratedPage small = testing::nearlyEmptyPage(testing::NearlyEmptyKind::OneLine);
    // Serving a small page first shows that the worker runs within this limit, so the later
    // failure comes from the page's size. It also gives a process id to compare with.
    ASSERT_TRUE(worker.recognise(small.image.get(), "eng").served());
    const pid_t before = worker.process();

    // 16000 x 16000 gray pixels: the page itself fits, what recognition makes of it does not.
    const PixPtr huge(pixCreate(16000, 16000, 8));
    pixSetAll(huge.get());
    pixSetResolution(huge.get(), 300, 300);
    const OcrAnswer failed = worker.recognise(huge.get(), "eng");
    EXPECT_FALSE(failed.served());
    EXPECT_TRUE(failed.words.empty());
    // No process is left after the failure; the next call to recognise starts one without any step
    // by the caller.
    EXPECT_EQ(worker.process(), -1) << failed.failure;

    const OcrAnswer after = worker.recognise(small.image.get(), "eng");
    ASSERT_TRUE(after.served()) << after.failure;
    EXPECT_NE(worker.process(), before);
    EXPECT_EQ(testing::wordAccuracy(small.words, after.words), 1);
}

// A worker that cannot start, gives no answer in time or ends in the middle is reported, never
// waited on for good.
TEST(OcrWorker, ReportsWorkersThatFailOrHang) {
    const GeneratedPage page = testing::nearlyEmptyPage(testing::NearlyEmptyKind::OneLine);
    OcrWorkerLimits quick;
    // Short, because two of the cases below end only when this time has run out.
    quick.pageTime = std::chrono::milliseconds(300);
    struct Case {
        std::vector<std::string> command;
        std::string failure;
    };
    // In order: a program that does not exist, one that never reads the page, one that reads it
    // all but never answers, one that exits part-way through the page, and one that answers with a
    // failure line and then keeps reading, so that the rest of the page can still be written. With
    // exec, sleep takes the shell's place, so ending the worker's process leaves no child behind.
    const Case cases[] = {
        {{"/nonexistent/worker"}, "cannot start"},
        {{"/bin/sh", "-c", "exec sleep 600"}, "took longer than"},
        {{"/bin/sh", "-c", "cat > /dev/null"}, "took longer than"},
        {{"/bin/sh", "-c", "head -c 100 > /dev/null; exit 7"}, "ended with status 7"},
        {{"/bin/sh", "-c",
          "head -c 30 > /dev/null; echo 'failed no data for klingon'; cat > /dev/null"},
         "no data for klingon"},
    };
    for (const Case& c : cases) {
        if (c.failure == "cannot start" && testing::underUserModeEmulation()) {
            continue;
        }
        OcrWorker worker(c.command, quick);
        const OcrAnswer answer = worker.recognise(page.image.get(), "eng");
        EXPECT_FALSE(answer.served());
        EXPECT_NE(answer.failure.find(c.failure), std::string::npos)
            << c.command.back() << ": " << answer.failure;
    }
}

TEST(OcrWorkerMessages, ReadBackWhatWasWritten) {
    // 91.5 has an exact binary form, so its way through decimal text and back need not change it.
    const WordBox word{"Harper,", {1, 2, 3, 4}, {0, 1, 300, 6}, 91.5f};
    EXPECT_EQ(parseWordLine(wordLine(word)), word);
    const PageScript script{2, 12.25f, "Cyrillic", 1.5f};
    const auto read = parseScriptLine(scriptLine(script));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->quarterTurns, 2);
    EXPECT_EQ(read->script, "Cyrillic");
    // Both parsers must refuse each line: too few numbers, a word without text, a turn outside 0
    // to 3, a script without a name, and a wrong keyword before otherwise complete fields.
    for (const char* wrong : {"word 1 2 3", "word 1 2 3 4 5 6 7 8 9.5 ", "script 4 1 1 Latin",
                              "script 1 1 1 ", "words 1 2 3 4 5 6 7 8 9 x"}) {
        EXPECT_FALSE(parseWordLine(wrong)) << wrong;
        EXPECT_FALSE(parseScriptLine(wrong)) << wrong;
    }
}

TEST(OcrLanguages, ListsTheInstalledDataWithoutScriptDetection) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("ocr_languages_" + std::to_string(::getpid()));
    // This name only begins like a data file's, so "rus" must not be listed. The call creates the
    // parent folder too.
    std::filesystem::create_directories(folder / "rus.traineddata.d");
    for (const char* file : {"eng.traineddata", "osd.traineddata", "pdf.ttf", "ukr.traineddata"}) {
        std::ofstream(folder / file) << "x";
    }
    EXPECT_EQ(installedOcrLanguages(folder), (std::vector<std::string>{"eng", "ukr"}));
    EXPECT_TRUE(scriptDetectionInstalled(folder));
    std::filesystem::remove_all(folder);
    // A folder that no longer exists counts as one without languages and raises no error.
    EXPECT_TRUE(installedOcrLanguages(folder).empty());
    EXPECT_FALSE(scriptDetectionInstalled(folder));

    const std::vector<std::string> both{"eng", "rus"};
    EXPECT_EQ(languageForScript("Cyrillic", both), "rus");
    EXPECT_EQ(languageForScript("Latin", both), "eng");
    // A script without a matching language here falls back to English; with English missing, an
    // installed language is taken, and with none there is no answer.
    EXPECT_EQ(languageForScript("Greek", both), "eng");
    EXPECT_EQ(languageForScript("Latin", {"rus"}), "rus");
    EXPECT_EQ(languageForScript("Latin", {}), std::nullopt);
    // Each part between plus signs must be installed. An empty part counts as missing, which rules
    // out both "" and "eng+".
    EXPECT_TRUE(languagesInstalled("eng+rus", both));
    EXPECT_FALSE(languagesInstalled("eng+deu", both));
    EXPECT_FALSE(languagesInstalled("", both));
    EXPECT_FALSE(languagesInstalled("eng+", both));
}

}  // namespace
}  // namespace norvane::server
