/*
 * Tells a blank page by the share of dark pixels inside its margins. A whole image is reduced to 1
 * bit and counted in one go; a page that passes as rows is counted row by row and judged at the
 * end. Both use the same margin share, dark limit and strict comparison, so a share equal to the
 * threshold is not blank.
 */
#include "server/imaging/blank_page.h"

namespace norvane::server {

namespace {

constexpr double kMarginShare = 0.05;
constexpr l_int32 kDarkBelow = 128;

// 1 bit per pixel, 1 for dark.
PixPtr darkPixels(PIX* pix) {
    // A 1-bit image with a colour table may have 1 stand for a light colour, so it takes the way
    // through gray.
    if (pixGetDepth(pix) == 1 && pixGetColormap(pix) == nullptr) {
        return PixPtr(pixClone(pix));
    }
    PixPtr gray(pixConvertTo8(pix, 0));
    return gray ? PixPtr(pixThresholdToBinary(gray.get(), kDarkBelow)) : nullptr;
}

// Rounds down: 2210 gives 110, and lengths under 20 give no margin at all.
l_int32 marginOf(l_int32 length) {
    return static_cast<l_int32>(length * kMarginShare);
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
    const l_int32 marginX = marginOf(width);
    const l_int32 marginY = marginOf(height);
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

BlankRowCounter::BlankRowCounter(RowKind kind, std::int32_t width)
    : toGray_(kind, kind == RowKind::Bit1 ? RowKind::Bit1 : RowKind::Gray8, width),
      bits_(kind == RowKind::Bit1),
      marginX_(marginOf(width)),
      innerWidth_(width - 2 * marginOf(width)) {}

void BlankRowCounter::writeRow(const std::uint8_t* row) {
    const std::uint8_t* gray = toGray_.convert(row);
    std::uint32_t dark = 0;
    for (std::int32_t x = marginX_; x < marginX_ + innerWidth_; ++x) {
        // The leftmost pixel is the highest bit: x = 10 reads byte 1 shifted right by 5.
        dark += bits_ ? (gray[x / 8] >> (7 - x % 8)) & 1 : gray[x] < kDarkBelow;
    }
    darkPerRow_.push_back(dark);
}

bool BlankRowCounter::blank(double threshold) const {
    const auto height = static_cast<l_int32>(darkPerRow_.size());
    const l_int32 marginY = marginOf(height);
    const l_int32 innerHeight = height - 2 * marginY;
    // Covers a page without rows too, and keeps the division below from dividing by zero.
    if (innerWidth_ <= 0 || innerHeight <= 0) {
        return false;
    }
    std::uint64_t count = 0;
    for (l_int32 y = marginY; y < marginY + innerHeight; ++y) {
        count += darkPerRow_[static_cast<std::size_t>(y)];
    }
    const double share =
        static_cast<double>(count) / (static_cast<double>(innerWidth_) * innerHeight);
    return share < threshold;
}

}  // namespace norvane::server
