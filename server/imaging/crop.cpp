/*
 * Cuts a rectangle out of a Leptonica image; pixClipRectangle trims what reaches past the right
 * and bottom edges and makes the new image returned here.
 */
#include "server/imaging/crop.h"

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

}  // namespace norvane::server
