#include "server/documents/paper_crop.h"

#include <algorithm>
#include <cstdlib>

namespace norvane::server {

namespace {

constexpr l_int32 kReduction = 4;
// Paper and backing are told apart by the gray level that splits the page's histogram best,
// kept inside these bounds so that a page of paper alone is not split on its shading.
constexpr l_int32 kLeastSplit = 70;
constexpr l_int32 kMostSplit = 190;
// A sheet that covers this share of the scan both ways fills it.
constexpr double kFillsScan = 0.98;
// A light region smaller than this share of the scan is no sheet.
constexpr double kLeastSheet = 0.08;
// What lies outside the sheet is backing only when this share of it is dark, and even: a lid or
// a feeder's background is one shade with the scanner's noise on it, a picture is not.
constexpr double kBackingDarkShare = 0.9;
constexpr l_float32 kMostBackingDeviation = 24;
// How far about the reduced copy's edge the page's own edge is looked for, in page pixels.
constexpr l_int32 kEdgeSearch = kReduction + 3;

struct Gray {
    PixPtr full;
    PixPtr reduced;
};

std::optional<Gray> grayOf(PIX* page) {
    Gray gray;
    gray.full.reset(pixGetDepth(page) == 32 ? pixConvertRGBToLuminance(page)
                                            : pixConvertTo8(page, 0));
    if (!gray.full) {
        return std::nullopt;
    }
    gray.reduced.reset(pixScaleAreaMap(gray.full.get(), 1.0f / kReduction, 1.0f / kReduction));
    if (!gray.reduced) {
        return std::nullopt;
    }
    return gray;
}

l_int32 splitLevel(PIX* gray) {
    NUMA* histogram = pixGetGrayHistogram(gray, 1);
    l_int32 split = (kLeastSplit + kMostSplit) / 2;
    if (histogram != nullptr) {
        numaSplitDistribution(histogram, 0.0f, &split, nullptr, nullptr, nullptr, nullptr, nullptr);
        numaDestroy(&histogram);
    }
    return std::clamp(split, kLeastSplit, kMostSplit);
}

// The dark share of `gray` outside `inside` (both in the same pixels).
double darkShareOutside(PIX* gray, BOX* inside, l_int32 split) {
    PixPtr dark(pixThresholdToBinary(gray, split));
    if (!dark) {
        return 0;
    }
    l_int32 all = 0;
    l_int32 within = 0;
    pixCountPixels(dark.get(), &all, nullptr);
    pixCountPixelsInRect(dark.get(), inside, &within, nullptr);
    l_int32 x = 0;
    l_int32 y = 0;
    l_int32 width = 0;
    l_int32 height = 0;
    boxGetGeometry(inside, &x, &y, &width, &height);
    const double outside = static_cast<double>(pixGetWidth(gray)) * pixGetHeight(gray) -
                           static_cast<double>(width) * height;
    return outside > 0 ? (all - within) / outside : 0;
}

// Whether what lies in `gray` outside `inside` (both in the same pixels) is backing.
bool backingOutside(PIX* gray, BOX* inside, l_int32 split) {
    PixPtr outside(pixCreate(pixGetWidth(gray), pixGetHeight(gray), 1));
    if (!outside) {
        return false;
    }
    pixSetAll(outside.get());
    pixClearInRect(outside.get(), inside);
    l_float32 deviation = 0;
    if (pixGetAverageMasked(gray, outside.get(), 0, 0, 1, L_STANDARD_DEVIATION, &deviation) != 0 ||
        deviation > kMostBackingDeviation) {
        return false;
    }
    return darkShareOutside(gray, inside, split) >= kBackingDarkShare;
}

// Where paper begins along one edge: the first line from `from` towards `to` (rows or columns of
// the full page, within the span of the sheet) whose mean is light.
l_int32 edgeAt(PIX* gray, bool rows, l_int32 from, l_int32 to, l_int32 spanStart,
               l_int32 spanLength, l_int32 split) {
    const l_int32 step = from <= to ? 1 : -1;
    const l_int32 first = std::min(from, to);
    const l_int32 count = std::abs(to - from) + 1;
    BOX* band = rows ? boxCreate(spanStart, first, spanLength, count)
                     : boxCreate(first, spanStart, count, spanLength);
    NUMA* means = rows ? pixAverageByRow(gray, band, L_WHITE_IS_MAX)
                       : pixAverageByColumn(gray, band, L_WHITE_IS_MAX);
    boxDestroy(&band);
    l_int32 edge = to;
    if (means != nullptr) {
        const l_int32 found = numaGetCount(means);
        for (l_int32 i = 0; i < found; ++i) {
            const l_int32 at = step > 0 ? i : found - 1 - i;
            l_float32 mean = 0;
            numaGetFValue(means, at, &mean);
            if (mean > static_cast<l_float32>(split)) {
                edge = first + at;
                break;
            }
        }
        numaDestroy(&means);
    }
    return edge;
}

}  // namespace

std::optional<PixelBox> findPaper(PIX* page) {
    if (page == nullptr) {
        return std::nullopt;
    }
    const std::optional<Gray> gray = grayOf(page);
    if (!gray) {
        return std::nullopt;
    }
    PIX* reduced = gray->reduced.get();
    const l_int32 split = splitLevel(reduced);
    PixPtr light(pixThresholdToBinary(reduced, split));
    if (!light) {
        return std::nullopt;
    }
    pixInvert(light.get(), light.get());
    BOXA* regions = pixConnCompBB(light.get(), 4);
    if (regions == nullptr) {
        return std::nullopt;
    }
    BOX* sheet = nullptr;
    l_int32 largest = 0;
    for (l_int32 i = 0; i < boxaGetCount(regions); ++i) {
        BOX* region = boxaGetBox(regions, i, L_CLONE);
        l_int32 width = 0;
        l_int32 height = 0;
        boxGetGeometry(region, nullptr, nullptr, &width, &height);
        if (width * height > largest) {
            largest = width * height;
            boxDestroy(&sheet);
            sheet = boxClone(region);
        }
        boxDestroy(&region);
    }
    boxaDestroy(&regions);
    if (sheet == nullptr) {
        return std::nullopt;
    }
    l_int32 x = 0;
    l_int32 y = 0;
    l_int32 width = 0;
    l_int32 height = 0;
    boxGetGeometry(sheet, &x, &y, &width, &height);
    const l_int32 reducedWidth = pixGetWidth(reduced);
    const l_int32 reducedHeight = pixGetHeight(reduced);
    const bool fills = width >= kFillsScan * reducedWidth && height >= kFillsScan * reducedHeight;
    const bool tooSmall =
        static_cast<double>(width) * height < kLeastSheet * reducedWidth * reducedHeight;
    const bool onBacking = !fills && !tooSmall && backingOutside(reduced, sheet, split);
    boxDestroy(&sheet);
    if (!onBacking) {
        return std::nullopt;
    }

    PIX* full = gray->full.get();
    const l_int32 pageWidth = pixGetWidth(full);
    const l_int32 pageHeight = pixGetHeight(full);
    const auto clampX = [&](l_int32 at) { return std::clamp(at, 0, pageWidth - 1); };
    const auto clampY = [&](l_int32 at) { return std::clamp(at, 0, pageHeight - 1); };
    // The edges are looked for along the middle of each side, away from corners a sheet turned
    // a little would round.
    const l_int32 left = x * kReduction;
    const l_int32 top = y * kReduction;
    const l_int32 right = (x + width) * kReduction - 1;
    const l_int32 bottom = (y + height) * kReduction - 1;
    const l_int32 spanX = left + (right - left) / 4;
    const l_int32 spanY = top + (bottom - top) / 4;
    const l_int32 spanWidth = (right - left) / 2;
    const l_int32 spanHeight = (bottom - top) / 2;
    const l_int32 paperLeft = edgeAt(full, false, clampX(left - kEdgeSearch),
                                     clampX(left + kEdgeSearch), spanY, spanHeight, split);
    const l_int32 paperRight = edgeAt(full, false, clampX(right + kEdgeSearch),
                                      clampX(right - kEdgeSearch), spanY, spanHeight, split);
    const l_int32 paperTop = edgeAt(full, true, clampY(top - kEdgeSearch),
                                    clampY(top + kEdgeSearch), spanX, spanWidth, split);
    const l_int32 paperBottom = edgeAt(full, true, clampY(bottom + kEdgeSearch),
                                       clampY(bottom - kEdgeSearch), spanX, spanWidth, split);
    if (paperRight <= paperLeft || paperBottom <= paperTop) {
        return std::nullopt;
    }
    return PixelBox{paperLeft, paperTop, paperRight - paperLeft + 1, paperBottom - paperTop + 1};
}

PixPtr cropToPaper(PIX* page, PixelBox* paper) {
    const std::optional<PixelBox> sheet = findPaper(page);
    if (!sheet) {
        return nullptr;
    }
    if (paper != nullptr) {
        *paper = *sheet;
    }
    BOX* box = boxCreate(sheet->left, sheet->top, sheet->width, sheet->height);
    PixPtr cropped(pixClipRectangle(page, box, nullptr));
    boxDestroy(&box);
    return cropped;
}

}  // namespace norvane::server
