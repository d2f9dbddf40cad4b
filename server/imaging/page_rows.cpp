/*
 * Computes row sizes and converts rows pixel by pixel into a buffer the converter owns and
 * overwrites on each conversion. The caller's row is only read, and is itself returned when no
 * conversion applies, so the result may live no longer than the input.
 */
#include "server/imaging/page_rows.h"

#include <algorithm>

namespace norvane::server {

namespace {

constexpr std::uint8_t kDarkBelow = 128;

}  // namespace

std::size_t PageLayout::rowBytesFor(RowKind kind, std::int32_t width) {
    const auto pixels = static_cast<std::size_t>(width);
    switch (kind) {
        case RowKind::Bit1:
            // Rounded up to whole bytes: 10 pixels take 17 / 8 = 2.
            return (pixels + 7) / 8;
        case RowKind::Gray8:
            return pixels;
        case RowKind::Rgb24:
            return 3 * pixels;
    }
    return 0;
}

RowConverter::RowConverter(RowKind from, RowKind to, std::int32_t width)
    : from_(from), to_(to), width_(width), out_(PageLayout::rowBytesFor(to, width)) {
    if (from == RowKind::Rgb24 && to == RowKind::Bit1) {
        gray_.resize(static_cast<std::size_t>(width));
    }
}

const std::uint8_t* RowConverter::convert(const std::uint8_t* row) {
    if (from_ == to_) {
        return row;
    }
    if (to_ == RowKind::Gray8) {
        if (from_ == RowKind::Rgb24) {
            for (std::int32_t x = 0; x < width_; ++x) {
                out_[x] = luminance(row + 3 * x);
            }
        } else {
            for (std::int32_t x = 0; x < width_; ++x) {
                // Pixel 10 is in byte 1, shifted down by 7 - 2 = 5.
                const bool black = (row[x / 8] >> (7 - x % 8)) & 1;
                out_[x] = black ? 0 : 255;
            }
        }
        return out_.data();
    }
    if (to_ == RowKind::Bit1) {
        const std::uint8_t* gray = row;
        if (from_ == RowKind::Rgb24) {
            for (std::int32_t x = 0; x < width_; ++x) {
                gray_[x] = luminance(row + 3 * x);
            }
            gray = gray_.data();
        }
        // Cleared first because the loop only sets bits; black pixels of the previous row would
        // stay otherwise.
        std::fill(out_.begin(), out_.end(), 0);
        for (std::int32_t x = 0; x < width_; ++x) {
            // 127 becomes black, 128 stays white.
            if (gray[x] < kDarkBelow) {
                out_[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
            }
        }
        return out_.data();
    }
    // Colour is never made from fewer channels: the encoders take gray as it is.
    return row;
}

}  // namespace norvane::server
