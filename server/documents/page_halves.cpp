#include "server/documents/page_halves.h"

#include <algorithm>
#include <cstdlib>

namespace norvane::server {

namespace {

constexpr l_int32 kInkBelow = 128;
// A band of paper this high (half a millimetre at 300 dpi) lies between any two lines of text,
// however close; a row with no more than a few dark pixels (noise) counts as paper.
constexpr double kLeastBandMillimetres = 0.5;
constexpr l_int32 kMostNoisePixels = 3;
constexpr l_int32 kLeastHeight = 1000;
constexpr l_int32 kAssumedDpi = 300;

}  // namespace

std::optional<std::int32_t> halvingRow(PIX* page) {
    if (page == nullptr || pixGetDepth(page) != 8 || pixGetHeight(page) < kLeastHeight) {
        return std::nullopt;
    }
    PixPtr ink(pixThresholdToBinary(page, kInkBelow));
    NUMA* perRow = ink ? pixCountPixelsByRow(ink.get(), nullptr) : nullptr;
    if (perRow == nullptr) {
        return std::nullopt;
    }
    const l_int32 height = pixGetHeight(page);
    const l_int32 dpi = pixGetYRes(page) > 0 ? pixGetYRes(page) : kAssumedDpi;
    const auto leastBand =
        std::max<l_int32>(2, static_cast<l_int32>(kLeastBandMillimetres * dpi / 25.4));
    // The bands of paper in the middle third, and the one whose middle is nearest the page's.
    std::optional<std::int32_t> best;
    l_int32 bandStart = -1;
    for (l_int32 row = height / 3; row <= 2 * height / 3; ++row) {
        l_int32 count = kMostNoisePixels + 1;
        numaGetIValue(perRow, row, &count);
        const bool paper = count <= kMostNoisePixels && row < 2 * height / 3;
        if (paper && bandStart < 0) {
            bandStart = row;
        } else if (!paper && bandStart >= 0) {
            if (row - bandStart >= leastBand) {
                const std::int32_t middle = (bandStart + row) / 2;
                if (!best || std::abs(middle - height / 2) < std::abs(*best - height / 2)) {
                    best = middle;
                }
            }
            bandStart = -1;
        }
    }
    numaDestroy(&perRow);
    return best;
}

OcrAnswer joinedHalves(OcrAnswer upper, OcrAnswer lower, std::int32_t row) {
    if (!upper.served()) {
        upper.words.clear();
        return upper;
    }
    if (!lower.served()) {
        lower.words.clear();
        return lower;
    }
    for (WordBox& word : lower.words) {
        word.box.top += row;
        word.line.top += row;
    }
    upper.words.insert(upper.words.end(), std::make_move_iterator(lower.words.begin()),
                       std::make_move_iterator(lower.words.end()));
    return upper;
}

}  // namespace norvane::server
