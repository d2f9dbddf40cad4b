#pragma once

#include <cstdint>

namespace norvane::server {

// Pixel types as TWAIN numbers them, since they travel on the wire: what a job scans in, and what
// the TIFF compression of a page is chosen by.
enum PixelType : std::int32_t { kPixelBlackWhite = 0, kPixelGray = 1, kPixelRgb = 2 };

}  // namespace norvane::server
