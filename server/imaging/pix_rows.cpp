/*
 * Moves images between Leptonica's memory, where pixels are packed into 32-bit words, and plain
 * rows of bytes. Going out, layoutOf describes an image and writePixRows passes it on through
 * copyPixRow; coming in, emptyImageFor makes the target and putPixRow fills it. Both ways the
 * image's depth picks the format, and a depth other than 1 or 8 is handled as 32-bit colour, so
 * other images have to go through plainImage first.
 */
#include "server/imaging/pix_rows.h"

namespace norvane::server {

l_int32 pixDepthFor(RowKind kind) {
    switch (kind) {
        case RowKind::Bit1:
            return 1;
        case RowKind::Gray8:
            return 8;
        case RowKind::Rgb24:
            return 32;
    }
    return 8;
}

PixPtr plainImage(PIX* pix) {
    if (pixGetColormap(pix) != nullptr) {
        PixPtr plain(pixRemoveColormap(pix, REMOVE_CMAP_BASED_ON_SRC));
        // The image without its map takes the depth check below like any other; with no map left,
        // the call goes no deeper. The clone it returns keeps the image alive when `plain` lets go
        // of it.
        return plain ? plainImage(plain.get()) : nullptr;
    }
    const l_int32 depth = pixGetDepth(pix);
    if (depth == 1 || depth == 8 || depth == 32) {
        return PixPtr(pixClone(pix));
    }
    return PixPtr(pixConvertTo8(pix, 0));
}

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

PageLayout layoutOf(PIX* pix) {
    PageLayout layout{pixGetWidth(pix), pixGetHeight(pix), rowKindOf(pix), 0};
    // The layout has one dpi for both directions: 300 by 200 gives 300, and with either one
    // missing it stays 0.
    if (pixGetXRes(pix) > 0 && pixGetYRes(pix) > 0) {
        layout.dpi = pixGetXRes(pix);
    }
    return layout;
}

void copyPixRow(PIX* pix, l_int32 y, std::vector<std::uint8_t>& row) {
    const l_int32 width = pixGetWidth(pix);
    const l_uint32* line = pixGetData(pix) + y * pixGetWpl(pix);
    switch (pixGetDepth(pix)) {
        case 1:
            // The leftmost pixels sit in a word's highest bits, so shifting gives the same bytes
            // on either byte order: byte 5 comes from word 1, shifted right by 16.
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

void writePixRows(PIX* pix, RowSink& sink) {
    // One buffer is refilled for every row, so a sink that needs the bytes after writeRow returns
    // has to copy them.
    std::vector<std::uint8_t> row(PageLayout::rowBytesFor(rowKindOf(pix), pixGetWidth(pix)));
    for (l_int32 y = 0; y < pixGetHeight(pix); ++y) {
        copyPixRow(pix, y, row);
        sink.writeRow(row.data());
    }
}

PixPtr emptyImageFor(const PageLayout& layout) {
    PixPtr pix(pixCreate(layout.width, layout.height, pixDepthFor(layout.kind)));
    if (pix) {
        pixSetResolution(pix.get(), layout.dpi, layout.dpi);
    }
    return pix;
}

void putPixRow(PIX* pix, l_int32 y, const std::uint8_t* row) {
    const l_int32 width = pixGetWidth(pix);
    l_uint32* line = pixGetData(pix) + y * pixGetWpl(pix);
    switch (pixGetDepth(pix)) {
        case 1: {
            const std::size_t bytes = PageLayout::rowBytesFor(RowKind::Bit1, width);
            for (std::size_t i = 0; i < bytes; ++i) {
                // Only this byte's bits are replaced: for i = 2 the shift is 8, so bits 8 to 15
                // are cleared and set, and the rest of the word stays.
                const unsigned shift = 24 - 8 * (i % 4);
                line[i / 4] = (line[i / 4] & ~(0xffu << shift)) | (l_uint32{row[i]} << shift);
            }
            break;
        }
        case 8:
            for (l_int32 x = 0; x < width; ++x) {
                SET_DATA_BYTE(line, x, row[x]);
            }
            break;
        default:
            for (l_int32 x = 0; x < width; ++x) {
                composeRGBPixel(row[3 * x], row[3 * x + 1], row[3 * x + 2], line + x);
            }
            break;
    }
}

}  // namespace norvane::server
