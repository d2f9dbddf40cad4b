#pragma once

#include <leptonica/allheaders.h>

#include <memory>

namespace norvane::server {

// Owns one reference to a Leptonica image.
struct PixDeleter {
    void operator()(PIX* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<PIX, PixDeleter>;

}  // namespace norvane::server
