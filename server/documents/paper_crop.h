#pragma once

#include <optional>

#include "server/documents/word_box.h"
#include "server/imaging/pix_ptr.h"

namespace norvane::server {

// The sheet of paper in a scan of a sheet smaller than the glass on a dark backing (a lid or
// feeder background darker than paper): the largest light region, found on a reduced copy and
// its edges placed on the page itself. Nothing when the paper fills the scan, when no sheet is
// seen, or when what lies outside it is not backing (a dark picture at the page's edge is part
// of the page, and is never cut off).
std::optional<PixelBox> findPaper(PIX* page);

// `page` cut to its sheet; null when findPaper finds none, so the page stays as it is. `paper`,
// when given, receives the sheet found.
PixPtr cropToPaper(PIX* page, PixelBox* paper = nullptr);

}  // namespace norvane::server
