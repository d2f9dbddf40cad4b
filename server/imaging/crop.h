#pragma once

#include <cstdint>

#include "server/imaging/pix_ptr.h"

namespace norvane::server {

// A new image holding the rectangle of `pix` at (left, top) of the given size, clipped to the
// image (a rectangle reaching beyond the image gives what lies inside it). Null when nothing of
// the image lies inside, including widths or heights of 0 or less. Keeps the resolution.
PixPtr cropImage(PIX* pix, std::int32_t left, std::int32_t top, std::int32_t width,
                 std::int32_t height);

}  // namespace norvane::server
