#include <gtest/gtest.h>

#include <cmath>

#include "server/documents/paper_crop.h"
#include "server/documents/straighten.h"
#include "server/documents/upright.h"
#include "tests/server/documents/generated_pages.h"

namespace norvane::server {
namespace {

using testing::GeneratedPage;
using testing::letterPage;
using testing::PageRecipe;

PageRecipe turnedLetter(double degrees, int dpi = 300) {
    PageRecipe recipe;
    recipe.turnedDegrees = degrees;
    recipe.dpi = dpi;
    recipe.words = 200;
    return recipe;
}

// A page turned on the glass is turned back within a tenth of a degree, in either direction, at
// the ends of the range and in gray, colour and black and white alike.
TEST(Straighten, TurnsSkewedPagesLevel) {
    struct Case {
        double degrees;
        bool colour;
        bool bits;
    };
    const Case cases[] = {{-3, false, false},    {0.7, false, false}, {5, false, false},
                          {-14.5, false, false}, {2, true, false},    {-1.5, false, true}};
    for (const Case& c : cases) {
        PageRecipe recipe = turnedLetter(c.degrees);
        recipe.colour = c.colour;
        GeneratedPage page = letterPage(recipe);
        if (c.bits) {
            page.image.reset(pixConvertTo1(page.image.get(), 128));
        }
        double turn = 0;
        const PixPtr level = straighten(page.image.get(), &turn);
        ASSERT_TRUE(level) << c.degrees;
        EXPECT_NEAR(turn, -c.degrees, 0.1) << c.degrees;
        EXPECT_EQ(pixGetWidth(level.get()), pixGetWidth(page.image.get()));
        EXPECT_EQ(pixGetDepth(level.get()), pixGetDepth(page.image.get()));
        const auto left = findSkew(level.get());
        EXPECT_TRUE(!left || std::abs(*left) < 0.1) << c.degrees << ": " << *left;
    }
}

// An upright page, one turned too little to matter, a page with no lines and a page of only a
// picture are never turned.
TEST(Straighten, LeavesUprightAndLinelessPagesAlone) {
    for (const double degrees : {0.0, 0.3, -0.4}) {
        const GeneratedPage page = letterPage(turnedLetter(degrees));
        double turn = 1;
        EXPECT_FALSE(straighten(page.image.get(), &turn)) << degrees;
        EXPECT_EQ(turn, 0);
    }
    EXPECT_FALSE(straighten(testing::blankPage(testing::BlankKind::Plain).image.get()));
    EXPECT_FALSE(straighten(testing::picturePage().image.get()));
    EXPECT_FALSE(straighten(nullptr));
}

// The sheet on a dark backing is found within 2 pixels of each edge and cut out; a page whose
// paper fills the scan, and a page with a dark picture reaching its edge, keep every pixel.
TEST(PaperCrop, CutsTheSheetOutOfItsBackingOnly) {
    const GeneratedPage sheet = testing::sheetOnDarkBacking();
    PixelBox found;
    const PixPtr cropped = cropToPaper(sheet.image.get(), &found);
    ASSERT_TRUE(cropped);
    EXPECT_NEAR(found.left, sheet.paper.left, 2);
    EXPECT_NEAR(found.top, sheet.paper.top, 2);
    EXPECT_NEAR(found.left + found.width, sheet.paper.left + sheet.paper.width, 2);
    EXPECT_NEAR(found.top + found.height, sheet.paper.top + sheet.paper.height, 2);
    EXPECT_EQ(pixGetWidth(cropped.get()), found.width);
    EXPECT_EQ(pixGetXRes(cropped.get()), 300);

    PageRecipe colour;
    colour.colour = true;
    for (const GeneratedPage& page : {letterPage({}), letterPage(colour), testing::picturePage(),
                                      testing::blankPage(testing::BlankKind::PunchHoles)}) {
        EXPECT_FALSE(findPaper(page.image.get()));
    }
}

TEST(Upright, TurnsBackWhatDetectionFoundWhenItIsSure) {
    struct Case {
        int detectedTurns;
        float confidence;
        int turnsBack;
    };
    const Case cases[] = {{0, 20, 0}, {1, 20, 3}, {2, 20, 2}, {3, 20, 1}, {2, 1, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(uprightQuarterTurns({c.detectedTurns, c.confidence, "Latin", 1}), c.turnsBack)
            << c.detectedTurns << " at " << c.confidence;
    }
    const PixPtr page(pixCreate(30, 20, 8));
    const PixPtr turned = turnQuarters(page.get(), 1);
    ASSERT_TRUE(turned);
    EXPECT_EQ(pixGetWidth(turned.get()), 20);
    EXPECT_FALSE(turnQuarters(page.get(), 4));
}

}  // namespace
}  // namespace norvane::server
