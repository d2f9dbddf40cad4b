/*
 * Reads rows out of Leptonica images, which pack pixels into 32-bit words, as plain bytes in page
 * order; a caller finds the row kind from the depth first and sizes the row buffer to match.
 */
#include "server/imaging/pix_rows.h"

namespace norvane::server {

RowKind rowKindOf(const PIX* pix) {
    switch (pixGetDepth(pix)) {
        case 1:
            return RowKind::Bit1;
        case 8:
            return RowKind::Gray8;
        default:
            return RowKind::Rgb24;
    }
}

void copyPixRow(PIX* pix, l_int32 y, std::vector<std::uint8_t>& row) {
    const l_int32 width = pixGetWidth(pix);
    const l_uint32* line = pixGetData(pix) + y * pixGetWpl(pix);
    switch (pixGetDepth(pix)) {
        case 1:
            // The leftmost pixels sit in a word's highest bits, so bytes are taken by shifting,
            // whatever the machine's byte order: byte 5 is line[1] shifted right by 16.
            for (std::size_t i = 0; i < row.size(); ++i) {
                row[i] = static_cast<std::uint8_t>(line[i / 4] >> (24 - 8 * (i % 4)));
            }
            break;
        case 8:
            for (l_int32 x = 0; x < width; ++x) {
                row[x] = static_cast<std::uint8_t>(GET_DATA_BYTE(line, x));
            }
            break;
        default:
            for (l_int32 x = 0; x < width; ++x) {
                const l_uint32 pixel = line[x];
                row[3 * x] = static_cast<std::uint8_t>(pixel >> L_RED_SHIFT);
                row[3 * x + 1] = static_cast<std::uint8_t>(pixel >> L_GREEN_SHIFT);
                row[3 * x + 2] = static_cast<std::uint8_t>(pixel >> L_BLUE_SHIFT);
            }
            break;
    }
}

}  // namespace norvane::server
