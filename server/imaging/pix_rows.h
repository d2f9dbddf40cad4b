#pragma once

#include <cstdint>
#include <vector>

#include "server/imaging/page_rows.h"
#include "server/imaging/pix_ptr.h"

namespace norvane::server {

// The row kind of a Leptonica image of depth 1, 8 or 32 (no colour map).
RowKind rowKindOf(const PIX* pix);

// Row `y` of such an image as page_rows.h lays rows out; `row` holds rowBytes() bytes.
void copyPixRow(PIX* pix, l_int32 y, std::vector<std::uint8_t>& row);

}  // namespace norvane::server
