/*
 * Cuts images to a rectangle or brings them to an exact size, returning new images and leaving the
 * one passed in to its owner.
 */
#include "server/imaging/crop.h"

#include <algorithm>

namespace norvane::server {

PixPtr cropImage(PIX* pix, std::int32_t left, std::int32_t top, std::int32_t width,
                 std::int32_t height) {
    if (pix == nullptr || width <= 0 || height <= 0 || left < 0 || top < 0 ||
        left >= pixGetWidth(pix) || top >= pixGetHeight(pix)) {
        return nullptr;
    }
    BOX* box = boxCreate(left, top, width, height);
    PixPtr cropped(pixClipRectangle(pix, box, nullptr));
    boxDestroy(&box);
    return cropped;
}

PixPtr fitImage(PIX* pix, std::int32_t width, std::int32_t height) {
    if (pix == nullptr || width <= 0 || height <= 0) {
        return nullptr;
    }
    PixPtr cut = cropImage(pix, 0, 0, std::min(width, pixGetWidth(pix)),
                           std::min(height, pixGetHeight(pix)));
    if (!cut || (pixGetWidth(cut.get()) == width && pixGetHeight(cut.get()) == height)) {
        return cut;
    }
    // The cut is never larger than the target, so both borders are 0 or more: 100 x 50 fitted to
    // 120 x 40 is cut to 100 x 40 and gains 20 columns.
    return PixPtr(pixAddContinuedBorder(cut.get(), 0, width - pixGetWidth(cut.get()), 0,
                                        height - pixGetHeight(cut.get())));
}

}  // namespace norvane::server
