#include "server/imaging/blank_rule.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "server/imaging/pix_rows.h"
#include "tests/server/documents/generated_pages.h"

namespace norvane::server {
namespace {

using testing::BlankKind;
using testing::GeneratedPage;
using testing::NearlyEmptyKind;

BlankVerdict judgedByRows(PIX* page) {
    BlankMarkRows marks(rowKindOf(page), pixGetWidth(page), pixGetXRes(page));
    std::vector<std::uint8_t> row(PageLayout::rowBytesFor(rowKindOf(page), pixGetWidth(page)));
    for (l_int32 y = 0; y < pixGetHeight(page); ++y) {
        copyPixRow(page, y, row);
        marks.writeRow(row.data());
    }
    return marks.verdict();
}

// The page in the forms a scanner delivers it: gray, colour and black and white.
std::vector<std::pair<std::string, PixPtr>> forms(const GeneratedPage& page) {
    std::vector<std::pair<std::string, PixPtr>> all;
    all.emplace_back("gray", PixPtr(pixClone(page.image.get())));
    all.emplace_back("colour", PixPtr(pixConvertTo32(page.image.get())));
    all.emplace_back("1 bit", PixPtr(pixConvertTo1(page.image.get(), 128)));
    return all;
}

struct Case {
    std::string name;
    std::function<GeneratedPage()> make;
    bool blank;
    std::string reason;
};

// Pages that the share of dark pixels gets wrong either way: nearly empty pages with text are
// darker by less than 2% than blank pages with punch holes. Judged whole and row by row, in every
// form and at the resolutions scanners use for documents.
TEST(BlankRule, KeepsEveryPageWithTextAndSkipsEveryKindOfBlank) {
    const std::vector<Case> cases = {
        {"plain", [] { return testing::blankPage(BlankKind::Plain); }, true,
         "no marks of text size"},
        {"noise", [] { return testing::blankPage(BlankKind::ScannerNoise); }, true,
         "specks, 1 streak or edge shadow left aside"},
        {"punch holes", [] { return testing::blankPage(BlankKind::PunchHoles); }, true,
         "2 punch holes"},
        {"show-through", [] { return testing::blankPage(BlankKind::ShowThrough); }, true,
         "no marks of text size"},
        {"holes at 200 dpi", [] { return testing::blankPage(BlankKind::PunchHoles, 200); }, true,
         "2 punch holes"},
        {"one line", [] { return testing::nearlyEmptyPage(NearlyEmptyKind::OneLine); }, false,
         "marks of text size"},
        {"footer", [] { return testing::nearlyEmptyPage(NearlyEmptyKind::PageFooter); }, false,
         "marks of text size"},
        {"page number", [] { return testing::nearlyEmptyPage(NearlyEmptyKind::PageNumberWords); },
         false, "1 mark of text size"},
        {"footer at 150 dpi",
         [] { return testing::nearlyEmptyPage(NearlyEmptyKind::PageFooter, 150); }, false,
         "marks of text size"},
        {"letter", [] { return testing::letterPage({}); }, false, "marks of text size"},
        {"picture", [] { return testing::picturePage(); }, false, "picture"},
    };
    for (const Case& c : cases) {
        const GeneratedPage page = c.make();
        for (const auto& [form, image] : forms(page)) {
            if (c.name == "show-through" && form == "1 bit") {
                continue;  // a faint back is not thresholded into a black and white scan
            }
            for (const BlankVerdict& verdict :
                 {judgeBlank(image.get()), judgedByRows(image.get())}) {
                EXPECT_EQ(verdict.blank, c.blank)
                    << c.name << ", " << form << ": " << verdict.reason;
                EXPECT_NE(verdict.reason.find(c.reason), std::string::npos)
                    << c.name << ", " << form << ": " << verdict.reason;
            }
        }
    }
}

// A scanner's lid or backing shows as a dark border all round a blank sheet (8 mm here): a
// seventh of the page, none of it a mark. Text beside it still counts.
TEST(BlankRule, DarkEdgesOfTheScanDoNotCount) {
    for (const int depth : {1, 8, 32}) {
        PixPtr page(pixCreate(2480, 3508, depth));
        if (depth == 1) {
            pixSetAll(page.get());
        } else {
            pixClearAll(page.get());
        }
        pixSetResolution(page.get(), 300, 300);
        BOX* sheet = boxCreate(95, 95, 2290, 3318);
        if (depth == 1) {
            pixClearInRect(page.get(), sheet);
        } else {
            pixSetInRectArbitrary(page.get(), sheet, depth == 32 ? 0xffffff00u : 255);
        }
        boxDestroy(&sheet);
        for (const BlankVerdict& verdict : {judgeBlank(page.get()), judgedByRows(page.get())}) {
            EXPECT_TRUE(verdict.blank) << depth << ": " << verdict.reason;
        }
        const l_uint32 ink = depth == 1 ? 1 : 0;
        // A letter a little inside the border, and a picture that runs off the page's edge.
        PixPtr letter(pixCopy(nullptr, page.get()));
        BOX* mark = boxCreate(240, 1700, 30, 36);
        pixSetInRectArbitrary(letter.get(), mark, ink);
        boxDestroy(&mark);
        PixPtr bleed(pixCopy(nullptr, page.get()));
        BOX* picture = boxCreate(0, 1000, 700, 700);
        pixSetInRectArbitrary(bleed.get(), picture, ink);
        boxDestroy(&picture);
        // On a scan area as small as a card, the band along the edges narrows with it: ink all
        // over is no shadow.
        PixPtr card(pixCreate(300, 150, depth));
        pixSetAll(card.get());
        if (depth != 1) {
            pixClearAll(card.get());
        }
        pixSetResolution(card.get(), 300, 300);
        for (PIX* kept : {letter.get(), bleed.get(), card.get()}) {
            for (const BlankVerdict& verdict : {judgeBlank(kept), judgedByRows(kept)}) {
                EXPECT_FALSE(verdict.blank) << depth << ": " << verdict.reason;
            }
        }
    }
}

TEST(BlankRule, RowsOfEveryWidthGiveTheWholePagesVerdict) {
    for (const l_int32 width : {1, 31, 32, 33, 400}) {
        for (const int depth : {1, 8, 32}) {
            PixPtr page(pixCreate(width, 300, depth));
            if (depth == 1) {
                pixClearAll(page.get());
            } else {
                pixSetAll(page.get());
            }
            pixSetResolution(page.get(), 150, 150);
            // A mark of letter size at the right edge's last pixels, not touching it.
            BOX* mark = boxCreate(std::max(0, width - 12), 100, std::min(width, 10), 12);
            pixSetInRectArbitrary(page.get(), mark, depth == 1 ? 1 : 0);
            boxDestroy(&mark);
            const BlankVerdict whole = judgeBlank(page.get());
            const BlankVerdict rows = judgedByRows(page.get());
            EXPECT_EQ(rows.blank, whole.blank) << width << " " << depth;
            EXPECT_EQ(rows.reason, whole.reason) << width << " " << depth;
        }
    }
    EXPECT_FALSE(judgeBlank(nullptr).blank);
    EXPECT_FALSE(BlankMarkRows(RowKind::Gray8, 100, 300).verdict().blank);
}

}  // namespace
}  // namespace norvane::server
