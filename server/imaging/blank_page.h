#pragma once

#include "server/imaging/pix_ptr.h"

namespace norvane::server {

// A page counts as blank when the share of dark pixels (luminance below the middle of the
// scale) inside the page, less a margin of 5% on every side where scanner edges and shadows
// fall, is below `threshold` (the scan job uses 0.02). A page of only white is blank; a page of
// text or pictures is not.
bool isBlankPage(PIX* pix, double threshold);

}  // namespace norvane::server
