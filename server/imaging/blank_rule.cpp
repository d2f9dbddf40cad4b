#include "server/imaging/blank_rule.h"

#include <algorithm>

namespace norvane::server {

namespace {

constexpr double kMillimetresPerInch = 25.4;
constexpr l_int32 kAssumedDpi = 300;
// Ink is darker than this; show-through of the back and paper shading are lighter.
constexpr l_int32 kInkBelow = 128;
// Marks are found at about 150 dpi: enough for the smallest letters, a quarter of the work.
constexpr l_int32 kHalveFromDpi = 250;
// A letter's mark, its larger side: a 6-point letter is about a millimetre high; the tallest
// letters of a heading a little over a centimetre.
constexpr double kLeastLetterMm = 0.8;
constexpr double kMostLetterMm = 14;
// Punch holes: 4 to 9 mm across, round, solid, within 30 mm of an edge.
constexpr double kLeastHoleMm = 4;
constexpr double kMostHoleMm = 9;
constexpr double kHoleFromEdgeMm = 30;
constexpr double kHoleSolidShare = 0.6;
// A streak along the feed: at most this thin, and at least half the page long.
constexpr double kMostStreakMm = 0.8;
constexpr double kLeastStreakShare = 0.5;
// An edge shadow: a mark touching the page's edge that stays within this band of it.
constexpr double kEdgeBandMm = 10;

struct Marks {
    PIX* ink;
    double millimetresPerPixel;
    l_int32 width;
    l_int32 height;
};

double millimetres(const Marks& marks, l_int32 pixels) {
    return pixels * marks.millimetresPerPixel;
}

bool nearEdge(const Marks& marks, l_int32 x, l_int32 y, l_int32 w, l_int32 h, double bandMm) {
    return millimetres(marks, x) <= bandMm || millimetres(marks, y) <= bandMm ||
           millimetres(marks, marks.width - x - w) <= bandMm ||
           millimetres(marks, marks.height - y - h) <= bandMm;
}

// A mark touching the page's edge whose ink stays within the band along the edges, but for a
// speck's worth: the shadow of a sheet's edge, or the scanner's lid or backing seen round a
// sheet, which may run along every edge at once. A picture that bleeds off the page has its ink
// far inside too.
bool edgeShadow(const Marks& marks, PIX* mark, l_int32 x, l_int32 y, l_int32 w, l_int32 h) {
    const bool touches = x == 0 || y == 0 || x + w == marks.width || y + h == marks.height;
    if (!touches) {
        return false;
    }
    // On a small scan area (a photo, a card) the band narrows with it.
    const auto band = std::min(static_cast<l_int32>(kEdgeBandMm / marks.millimetresPerPixel),
                               std::min(marks.width, marks.height) / 10);
    // The part of the page beyond the band, in the mark's own coordinates.
    const l_int32 left = std::max(band - x, 0);
    const l_int32 top = std::max(band - y, 0);
    const l_int32 right = std::min(marks.width - band - x, w);
    const l_int32 bottom = std::min(marks.height - band - y, h);
    if (right <= left || bottom <= top) {
        return true;
    }
    BOX* inside = boxCreate(left, top, right - left, bottom - top);
    l_int32 inkInside = 0;
    pixCountPixelsInRect(mark, inside, &inkInside, nullptr);
    boxDestroy(&inside);
    const double speck = kLeastLetterMm / marks.millimetresPerPixel;
    return inkInside <= speck * speck;
}

bool punchHole(const Marks& marks, BOX* box, l_int32 x, l_int32 y, l_int32 w, l_int32 h) {
    const double across = millimetres(marks, std::max(w, h));
    const double narrow = millimetres(marks, std::min(w, h));
    if (across > kMostHoleMm || narrow < kLeastHoleMm || narrow < 0.75 * across ||
        !nearEdge(marks, x, y, w, h, kHoleFromEdgeMm)) {
        return false;
    }
    l_int32 dark = 0;
    pixCountPixelsInRect(marks.ink, box, &dark, nullptr);
    return dark >= kHoleSolidShare * w * h;
}

bool streak(const Marks& marks, l_int32 w, l_int32 h) {
    return millimetres(marks, w) <= kMostStreakMm && h >= kLeastStreakShare * marks.height;
}

std::string counted(int count, const char* one, const char* several) {
    return std::to_string(count) + " " + (count == 1 ? one : several);
}

std::string verdictReason(const BlankVerdict& verdict) {
    if (verdict.largeMarks > 0) {
        return counted(verdict.largeMarks, "picture or drawing", "pictures or drawings") +
               (verdict.textMarks > 0
                    ? ", " + counted(verdict.textMarks, "mark of text size", "marks of text size")
                    : "");
    }
    if (verdict.textMarks > 0) {
        return counted(verdict.textMarks, "mark of text size", "marks of text size");
    }
    std::vector<std::string> aside;
    if (verdict.specks > 0) {
        aside.push_back(counted(verdict.specks, "speck", "specks"));
    }
    if (verdict.punchHoles > 0) {
        aside.push_back(counted(verdict.punchHoles, "punch hole", "punch holes"));
    }
    if (verdict.streaksAndEdges > 0) {
        aside.push_back(
            counted(verdict.streaksAndEdges, "streak or edge shadow", "streaks or edge shadows"));
    }
    std::string reason = "no marks of text size";
    for (std::size_t i = 0; i < aside.size(); ++i) {
        reason += (i == 0 ? " (" : ", ") + aside[i];
    }
    return aside.empty() ? reason : reason + " left aside)";
}

// The verdict on one bit a pixel, 1 for ink, at `dpi`.
BlankVerdict judgeInk(PIX* fullInk, l_int32 dpi) {
    BlankVerdict verdict;
    PixPtr ink;
    if (dpi >= kHalveFromDpi) {
        // A reduced pixel is ink when any of its four is, so that thin strokes stay.
        ink.reset(pixReduceRankBinary2(fullInk, 1, nullptr));
        dpi /= 2;
    } else {
        ink.reset(pixClone(fullInk));
    }
    if (!ink) {
        verdict.reason = "the page could not be read";
        return verdict;
    }
    const Marks marks{ink.get(), kMillimetresPerInch / dpi, pixGetWidth(ink.get()),
                      pixGetHeight(ink.get())};
    PIXA* markImages = nullptr;
    BOXA* regions = pixConnComp(ink.get(), &markImages, 8);
    if (regions == nullptr || markImages == nullptr) {
        boxaDestroy(&regions);
        pixaDestroy(&markImages);
        verdict.reason = "the page could not be read";
        return verdict;
    }
    for (l_int32 i = 0; i < boxaGetCount(regions); ++i) {
        BOX* box = boxaGetBox(regions, i, L_CLONE);
        PixPtr mark(pixaGetPix(markImages, i, L_CLONE));
        l_int32 x = 0;
        l_int32 y = 0;
        l_int32 w = 0;
        l_int32 h = 0;
        boxGetGeometry(box, &x, &y, &w, &h);
        const double larger = millimetres(marks, std::max(w, h));
        if (larger < kLeastLetterMm) {
            ++verdict.specks;
        } else if (edgeShadow(marks, mark.get(), x, y, w, h) || streak(marks, w, h)) {
            ++verdict.streaksAndEdges;
        } else if (punchHole(marks, box, x, y, w, h)) {
            ++verdict.punchHoles;
        } else if (larger <= kMostLetterMm) {
            ++verdict.textMarks;
        } else {
            ++verdict.largeMarks;
        }
        boxDestroy(&box);
    }
    boxaDestroy(&regions);
    pixaDestroy(&markImages);
    verdict.blank = verdict.textMarks == 0 && verdict.largeMarks == 0;
    verdict.reason = verdictReason(verdict);
    return verdict;
}

}  // namespace

BlankVerdict judgeBlank(PIX* page) {
    if (page == nullptr) {
        return {false, "no page", 0, 0, 0, 0, 0};
    }
    const l_int32 dpi = pixGetXRes(page) > 0 ? pixGetXRes(page) : kAssumedDpi;
    PixPtr ink;
    if (pixGetDepth(page) == 1 && pixGetColormap(page) == nullptr) {
        ink.reset(pixClone(page));
    } else {
        PixPtr gray(pixGetDepth(page) == 32 ? pixConvertRGBToLuminance(page)
                                            : pixConvertTo8(page, 0));
        if (gray) {
            ink.reset(pixThresholdToBinary(gray.get(), kInkBelow));
        }
    }
    if (!ink) {
        return {false, "the page could not be read", 0, 0, 0, 0, 0};
    }
    return judgeInk(ink.get(), dpi);
}

BlankMarkRows::BlankMarkRows(RowKind kind, std::int32_t width, std::int32_t dpi)
    : kind_(kind),
      width_(width),
      dpi_(dpi > 0 ? dpi : kAssumedDpi),
      wordsPerRow_(static_cast<std::size_t>(std::max(width, 0) + 31) / 32) {}

void BlankMarkRows::writeRow(const std::uint8_t* row) {
    const std::size_t start = ink_.size();
    ink_.resize(start + wordsPerRow_, 0);
    l_uint32* words = ink_.data() + start;
    if (kind_ == RowKind::Bit1) {
        // Already one bit a pixel, 1 for black, first pixel in the highest bit of the first byte.
        for (std::int32_t byte = 0; byte < (width_ + 7) / 8; ++byte) {
            words[byte / 4] |= static_cast<l_uint32>(row[byte]) << (24 - 8 * (byte % 4));
        }
        if (width_ % 32 != 0) {
            words[wordsPerRow_ - 1] &= ~l_uint32{0} << (32 - width_ % 32);
        }
        return;
    }
    for (std::int32_t x = 0; x < width_; ++x) {
        const std::uint8_t level = kind_ == RowKind::Rgb24 ? luminance(row + 3 * x) : row[x];
        if (level < kInkBelow) {
            words[x / 32] |= l_uint32{1} << (31 - x % 32);
        }
    }
}

BlankVerdict BlankMarkRows::verdict() const {
    const auto height = static_cast<l_int32>(wordsPerRow_ == 0 ? 0 : ink_.size() / wordsPerRow_);
    if (width_ <= 0 || height <= 0) {
        return {false, "no page", 0, 0, 0, 0, 0};
    }
    PixPtr ink(pixCreateNoInit(width_, height, 1));
    if (!ink) {
        return {false, "the page could not be read", 0, 0, 0, 0, 0};
    }
    std::copy(ink_.begin(), ink_.end(), pixGetData(ink.get()));
    return judgeInk(ink.get(), dpi_);
}

}  // namespace norvane::server
