#pragma once

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "server/imaging/pix_ptr.h"
#include "server/scanner/scanner_access.h"

extern "C" {
#include "tests/fakes/sane_backend/fake_picture.h"
}

namespace norvane::testing {

// The difference between a pixel of an image and the scriptable backend's picture, over all
// channels.
inline int fakePictureDifference(PIX* pix, std::int32_t pixelType, l_int32 x, l_int32 y) {
    if (pixelType == server::kPixelBlackWhite) {
        l_uint32 value = 0;
        pixGetPixel(pix, x, y, &value);
        const bool black = pixGetDepth(pix) == 1 ? value == 1 : value < 128;
        return black == (fake_black(x, y) != 0) ? 0 : 255;
    }
    if (pixelType == server::kPixelGray) {
        l_uint32 value = 0;
        pixGetPixel(pix, x, y, &value);
        return std::abs(static_cast<int>(value) - fake_sample8(x, y, 0));
    }
    l_int32 rgb[3] = {};
    pixGetRGBPixel(pix, x, y, &rgb[0], &rgb[1], &rgb[2]);
    int most = 0;
    for (int c = 0; c < 3; ++c) {
        most = std::max(most, std::abs(rgb[c] - fake_sample8(x, y, c)));
    }
    return most;
}

// Whether `pix` (read from a file of any size) shows the scriptable backend's picture: exactly,
// or for JPEG within what its compression loses on average (its halved chroma costs most, as the
// picture changes colour at every pixel).
inline ::testing::AssertionResult showsFakePicture(PIX* pix, std::int32_t pixelType,
                                                   bool lossy = false) {
    if (pix == nullptr) {
        return ::testing::AssertionFailure() << "no image";
    }
    server::PixPtr plain(pixRemoveColormap(pix, REMOVE_CMAP_BASED_ON_SRC));
    const l_int32 width = pixGetWidth(plain.get());
    const l_int32 height = pixGetHeight(plain.get());
    long total = 0;
    for (l_int32 y = 0; y < height; ++y) {
        for (l_int32 x = 0; x < width; ++x) {
            const int off = fakePictureDifference(plain.get(), pixelType, x, y);
            if (!lossy && off != 0) {
                return ::testing::AssertionFailure()
                       << "pixel " << x << "," << y << " is off by " << off;
            }
            total += off;
        }
    }
    const double mean = static_cast<double>(total) / (static_cast<double>(width) * height);
    const double allowed = pixelType == server::kPixelRgb    ? 24
                           : pixelType == server::kPixelGray ? 6
                                                             : 20;
    if (lossy && mean > allowed) {
        return ::testing::AssertionFailure() << "off by " << mean << " on average";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace norvane::testing
