#pragma once

#include <string>
#include <vector>

#include "server/documents/word_box.h"
#include "server/imaging/pix_ptr.h"

// Scanned pages made on the spot with known content: text in a DejaVu font on a paper tone,
// blurred and noisy as a scanner gives them, turned, blank in the ways blank pages come, or a
// small sheet on a dark backing. Drawn with Qt's painter on the offscreen platform, so that no
// image is checked in and every figure can be checked against what was drawn.
namespace norvane::testing {

enum class Script { Latin, Cyrillic };

struct PageRecipe {
    Script script = Script::Latin;
    int dpi = 300;
    double pointSize = 11;
    int words = 350;
    bool sans = false;  // DejaVu Sans, else DejaVu Serif
    // Degrees the page is turned on the scanner, clockwise; quarter turns clockwise after that.
    double turnedDegrees = 0;
    int quarterTurns = 0;
    bool colour = false;
    bool noisy = true;
    unsigned seed = 1;
};

struct GeneratedPage {
    server::PixPtr image;
    std::vector<std::string> words;  // as drawn, in reading order
    server::PageWords boxes;         // where they were drawn, before any turn
    server::PixelBox paper;          // the sheet, where it lies on a dark backing
};

// A letter of `recipe.words` words (fewer when the page is full), in English or Russian.
GeneratedPage letterPage(const PageRecipe& recipe);

enum class BlankKind { Plain, ScannerNoise, PunchHoles, ShowThrough };
GeneratedPage blankPage(BlankKind kind, int dpi = 300);

// Pages with very little on them: one line of text, or only a page footer.
enum class NearlyEmptyKind { OneLine, PageFooter, PageNumberWords };
GeneratedPage nearlyEmptyPage(NearlyEmptyKind kind, int dpi = 300);

// A photograph-like page without text: gradients and shapes over the whole sheet.
GeneratedPage picturePage(int dpi = 300);

// An A5 sheet with text, lying on a dark backing in an A4 scan.
GeneratedPage sheetOnDarkBacking(int dpi = 300);

// The share of `expected` found in `recognised`, word for word (punctuation at the ends of words
// is left aside, each recognised word counts once).
double wordAccuracy(const std::vector<std::string>& expected, const server::PageWords& recognised);

// The share of `expected` found in `recognised` in the same order (their longest common
// subsequence), punctuation at the ends of words left aside.
double wordsInOrder(const std::vector<std::string>& expected, const server::PageWords& recognised);

}  // namespace norvane::testing
