#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "server/documents/ocr_worker.h"
#include "tests/server/documents/generated_pages.h"
#include "tests/server/documents/ocr_test_worker.h"
#include "tests/source_tree.h"

namespace norvane::server {
namespace {

// The server program started with the worker option serves recognition before it reads any
// option or setting of its own, on one thread. The page is a footer alone on noisy paper, which
// the recogniser's default threshold loses in the paper's noise.
TEST(ServerProgramWorker, RecognisesPagesOnOneThread) {
    const std::string program = (testing::buildTree() / "bin" / "NorvaneProSRV").string();
    OcrWorker worker(OcrWorker::workerCommand(program, testing::testLimits()),
                     testing::testLimits());
    const testing::GeneratedPage page =
        testing::nearlyEmptyPage(testing::NearlyEmptyKind::PageFooter);
    const OcrAnswer answer = worker.recognise(page.image.get(), "eng");
    ASSERT_TRUE(answer.served()) << answer.failure;
    EXPECT_EQ(testing::wordAccuracy(page.words, answer.words), 1);
    std::ifstream status("/proc/" + std::to_string(worker.process()) + "/status");
    std::string threads;
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("Threads:")) {
            threads = line;
        }
    }
    EXPECT_EQ(threads, "Threads:\t1");
}

}  // namespace
}  // namespace norvane::server
