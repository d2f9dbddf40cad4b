/*
 * Brings each row to the wanted width and the page to the wanted height before passing it to the
 * sink. The last row sent stays in row_, which is what finish repeats, so finish comes after the
 * last writeRow.
 */
#include "server/imaging/fitted_rows.h"

#include <algorithm>
#include <cstring>

namespace norvane::server {

namespace {

bool bitAt(const std::uint8_t* row, std::int32_t x) {
    return (row[x / 8] & (0x80 >> (x % 8))) != 0;
}

}  // namespace

FittedRows::FittedRows(const PageLayout& from, const PageLayout& to, RowSink& sink)
    : from_(from), to_(to), sink_(sink), row_(to.rowBytes(), 0) {}

void FittedRows::writeRow(const std::uint8_t* row) {
    // A source without columns has no last pixel to repeat.
    if (rows_ == to_.height || from_.width <= 0) {
        return;
    }
    const std::int32_t kept = std::min(from_.width, to_.width);
    if (to_.kind == RowKind::Bit1) {
        // Bits are only ever set below, so the previous row has to be cleared first.
        std::fill(row_.begin(), row_.end(), 0);
        for (std::int32_t x = 0; x < to_.width; ++x) {
            // From 5 to 8 pixels wide, x = 5, 6 and 7 all read pixel 4.
            if (bitAt(row, std::min(x, from_.width - 1))) {
                row_[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
            }
        }
    } else {
        const std::size_t pixel = to_.kind == RowKind::Rgb24 ? 3 : 1;
        std::memcpy(row_.data(), row, static_cast<std::size_t>(kept) * pixel);
        const std::uint8_t* last = row + static_cast<std::size_t>(from_.width - 1) * pixel;
        for (std::int32_t x = kept; x < to_.width; ++x) {
            std::memcpy(row_.data() + static_cast<std::size_t>(x) * pixel, last, pixel);
        }
    }
    sink_.writeRow(row_.data());
    ++rows_;
}

void FittedRows::finish() {
    if (rows_ == 0) {
        return;  // nothing to repeat; the reader reports a page without rows
    }
    for (; rows_ < to_.height; ++rows_) {
        sink_.writeRow(row_.data());
    }
}

}  // namespace norvane::server
