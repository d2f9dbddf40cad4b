#pragma once

#include "server/documents/ocr_engine.h"
#include "server/imaging/pix_ptr.h"

namespace norvane::server {

// How sure script detection must be of a page's orientation before the page is turned: below it
// the page stays as it was scanned, since a page turned wrongly is worse than one left alone.
inline constexpr float kLeastOrientationConfidence = 2;

// The clockwise quarter turns that bring a page detected as `script` upright: 0 when it is
// upright or the detection is unsure.
int uprightQuarterTurns(const PageScript& script);

// `page` turned clockwise by `quarterTurns` (1 to 3); null for none.
PixPtr turnQuarters(PIX* page, int quarterTurns);

}  // namespace norvane::server
