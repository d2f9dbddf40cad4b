#include "server/imaging/blank_page.h"

namespace norvane::server {

namespace {

constexpr double kMarginShare = 0.05;
constexpr l_int32 kDarkBelow = 128;

// 1 bit per pixel, 1 for dark.
PixPtr darkPixels(PIX* pix) {
    if (pixGetDepth(pix) == 1 && pixGetColormap(pix) == nullptr) {
        return PixPtr(pixClone(pix));
    }
    PixPtr gray(pixConvertTo8(pix, 0));
    return gray ? PixPtr(pixThresholdToBinary(gray.get(), kDarkBelow)) : nullptr;
}

}  // namespace

bool isBlankPage(PIX* pix, double threshold) {
    if (pix == nullptr) {
        return false;
    }
    PixPtr dark = darkPixels(pix);
    if (!dark) {
        return false;
    }
    const l_int32 width = pixGetWidth(dark.get());
    const l_int32 height = pixGetHeight(dark.get());
    const auto marginX = static_cast<l_int32>(width * kMarginShare);
    const auto marginY = static_cast<l_int32>(height * kMarginShare);
    const l_int32 innerWidth = width - 2 * marginX;
    const l_int32 innerHeight = height - 2 * marginY;
    BOX* inner = boxCreate(marginX, marginY, innerWidth, innerHeight);
    l_int32 count = 0;
    const bool counted = pixCountPixelsInRect(dark.get(), inner, &count, nullptr) == 0;
    boxDestroy(&inner);
    if (!counted) {
        return false;
    }
    const double share =
        static_cast<double>(count) / (static_cast<double>(innerWidth) * innerHeight);
    return share < threshold;
}

}  // namespace norvane::server
