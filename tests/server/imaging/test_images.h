#pragma once

#include <cstdint>

#include "server/imaging/pix_ptr.h"

namespace norvane::testing {

// A white page of the given depth (1, 8 or 32) with dark blocks covering about `darkShare` of
// its inner area, at 100 dpi.
inline server::PixPtr makePage(int depth, int width, int height, double darkShare) {
    server::PixPtr pix(pixCreate(width, height, depth));
    if (depth == 1) {
        pixClearAll(pix.get());
    } else {
        pixSetAll(pix.get());
    }
    pixSetResolution(pix.get(), 100, 100);
    const int blockHeight = static_cast<int>(height * 0.9 * darkShare);
    if (blockHeight > 0) {
        BOX* box = boxCreate(width / 10, height / 10, width * 8 / 10, blockHeight);
        const std::uint32_t dark = depth == 32 ? 0x20406000u : 0u;
        if (depth == 1) {
            pixSetInRect(pix.get(), box);
        } else {
            pixSetInRectArbitrary(pix.get(), box, dark);
        }
        boxDestroy(&box);
    }
    return pix;
}

}  // namespace norvane::testing
