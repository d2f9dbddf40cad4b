#include "server/documents/straighten.h"

#include <cmath>

namespace norvane::server {

namespace {

// Dark below this on a gray page.
constexpr l_int32 kInkBelow = 130;
// The sweep runs on the page at a quarter of its size, the search for the best angle at half.
constexpr l_int32 kSweepReduction = 4;
constexpr l_int32 kSearchReduction = 2;
constexpr l_float32 kSweepStepDegrees = 1;
constexpr l_float32 kSearchPrecisionDegrees = 0.01f;
// Leptonica's confidence is the ratio of the best score to the worst; below this the lines are
// too few to go by (its own deskew takes the same bound).
constexpr l_float32 kLeastConfidence = 3;

PixPtr inkOf(PIX* page) {
    if (pixGetDepth(page) == 1 && pixGetColormap(page) == nullptr) {
        return PixPtr(pixClone(page));
    }
    PixPtr gray(pixConvertTo8(page, 0));
    return gray ? PixPtr(pixThresholdToBinary(gray.get(), kInkBelow)) : nullptr;
}

}  // namespace

std::optional<double> findSkew(PIX* page) {
    if (page == nullptr) {
        return std::nullopt;
    }
    const PixPtr ink = inkOf(page);
    if (!ink) {
        return std::nullopt;
    }
    l_float32 angle = 0;
    l_float32 confidence = 0;
    // A range a little wider than the largest skew straightened, so that a page at the limit
    // is found at its angle rather than at the end of the sweep.
    if (pixFindSkewSweepAndSearch(ink.get(), &angle, &confidence, kSweepReduction, kSearchReduction,
                                  kMostSkewDegrees + 2, kSweepStepDegrees,
                                  kSearchPrecisionDegrees) != 0 ||
        confidence < kLeastConfidence) {
        return std::nullopt;
    }
    return angle;
}

PixPtr straighten(PIX* page, double* degrees) {
    if (degrees != nullptr) {
        *degrees = 0;
    }
    const std::optional<double> skew = findSkew(page);
    if (!skew || std::abs(*skew) < kLeastSkewDegrees || std::abs(*skew) > kMostSkewDegrees) {
        return nullptr;
    }
    PixPtr source;
    if (pixGetColormap(page) != nullptr) {
        source.reset(pixRemoveColormap(page, REMOVE_CMAP_BASED_ON_SRC));
    } else {
        source.reset(pixClone(page));
    }
    const l_int32 method = pixGetDepth(source.get()) == 1 ? L_ROTATE_SHEAR : L_ROTATE_AREA_MAP;
    const auto radians = static_cast<l_float32>(*skew * M_PI / 180);
    PixPtr level(pixRotate(source.get(), radians, method, L_BRING_IN_WHITE, 0, 0));
    if (level && degrees != nullptr) {
        *degrees = *skew;
    }
    return level;
}

}  // namespace norvane::server
