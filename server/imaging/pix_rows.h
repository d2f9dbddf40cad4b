#pragma once

#include <cstdint>
#include <vector>

#include "server/imaging/page_rows.h"
#include "server/imaging/pix_ptr.h"

namespace norvane::server {

// Leptonica images as rows (see page_rows.h) and back. The images rows carry are of depth 1, 8
// or 32 without a colour map.

// The image as rows can carry it: without a colour map (colour or gray as its colours are), at
// depth 1, 8 or 32; other depths become 8-bit gray. Another reference to the same image when it
// is one already; null when it cannot be converted.
PixPtr plainImage(PIX* pix);

// The row kind of such an image, and the depth of an image that carries rows of a kind.
RowKind rowKindOf(const PIX* pix);
l_int32 pixDepthFor(RowKind kind);

// The layout of such an image's rows, with its resolution when it has one both ways.
PageLayout layoutOf(PIX* pix);

// Row `y` of such an image; `row` holds rowBytes() bytes.
void copyPixRow(PIX* pix, l_int32 y, std::vector<std::uint8_t>& row);

// Passes every row of such an image to `sink`, top to bottom.
void writePixRows(PIX* pix, RowSink& sink);

// An image to put the rows of `layout` into, at its resolution; null without the memory.
PixPtr emptyImageFor(const PageLayout& layout);

// Puts `row` into row `y` of such an image.
void putPixRow(PIX* pix, l_int32 y, const std::uint8_t* row);

}  // namespace norvane::server
