/*
 * Checks how a page is split in two for recognition and put together again. halvingRow picks a row
 * that crosses no text, or none when the page should stay whole, and joinedHalves moves the lower
 * half's words back to their places on the full page.
 */
#include "server/documents/page_halves.h"

#include <gtest/gtest.h>

#include "tests/server/documents/generated_pages.h"

namespace norvane::server {
namespace {

// Pixels darker than 128 become set bits, which are then counted in a box one pixel high; 0 means
// the row is clear.
l_int32 inkInRow(PIX* page, l_int32 row) {
    PixPtr ink(pixThresholdToBinary(page, 128));
    BOX* line = boxCreate(0, row, pixGetWidth(page), 1);
    l_int32 count = 0;
    pixCountPixelsInRect(ink.get(), line, &count, nullptr);
    boxDestroy(&line);
    return count;
}

// A letter is cut between two of its lines near the middle; a page with a picture across its
// middle, or too small to be worth two workers, is not cut.
TEST(PageHalves, CutsBetweenLinesNearTheMiddleOnly) {
    for (const double pointSize : {8.0, 11.0, 14.0}) {
        testing::PageRecipe recipe;
        recipe.pointSize = pointSize;
        recipe.words = 2000;
        const testing::GeneratedPage page = testing::letterPage(recipe);
        const auto row = halvingRow(page.image.get());
        ASSERT_TRUE(row) << pointSize;
        // On a page 3500 rows high the cut must lie strictly between rows 1400 and 2100.
        const l_int32 height = pixGetHeight(page.image.get());
        EXPECT_GT(*row, height * 2 / 5) << pointSize;
        EXPECT_LT(*row, height * 3 / 5) << pointSize;
        EXPECT_EQ(inkInRow(page.image.get(), *row), 0) << pointSize;
        for (const WordBox& word : page.boxes) {
            EXPECT_FALSE(word.box.top < *row && word.box.top + word.box.height > *row)
                << word.text << " cut at " << *row;
        }
    }
    EXPECT_FALSE(halvingRow(testing::picturePage().image.get()));
    const PixPtr small(pixCreate(800, 600, 8));
    // All white, so no ink stands in the way of a cut and the size alone decides.
    pixSetAll(small.get());
    EXPECT_FALSE(halvingRow(small.get()));
    EXPECT_FALSE(halvingRow(nullptr));
}

// The lower half's words are measured from the cut, so its row is added to the tops of both boxes:
// 5 + 1000 = 1005. Left edges stay.
TEST(PageHalves, JoinsTheLowerHalfsWordsBelowTheUpper) {
    OcrAnswer upper;
    upper.words = {{"top", {10, 20, 30, 40}, {10, 20, 300, 40}, 90}};
    OcrAnswer lower;
    lower.words = {{"bottom", {10, 5, 30, 40}, {10, 5, 300, 40}, 90}};
    const OcrAnswer joined = joinedHalves(upper, lower, 1000);
    ASSERT_TRUE(joined.served());
    ASSERT_EQ(joined.words.size(), 2u);
    EXPECT_EQ(joined.words[0], upper.words[0]);
    EXPECT_EQ(joined.words[1].box.top, 1005);
    EXPECT_EQ(joined.words[1].line.top, 1005);
    EXPECT_EQ(joined.words[1].box.left, 10);

    // One failed half fails the page whichever half it is, and the other's words are dropped, so
    // half a page is not taken for a whole one.
    OcrAnswer failed;
    failed.failure = "the text recogniser took longer than 60 s";
    for (const OcrAnswer& answer :
         {joinedHalves(failed, lower, 1000), joinedHalves(upper, failed, 1000)}) {
        EXPECT_EQ(answer.failure, failed.failure);
        EXPECT_TRUE(answer.words.empty());
    }
}

}  // namespace
}  // namespace norvane::server
