#include "server/sane/sane_line_decoder.h"

#include <cstdint>
#include <cstring>

namespace norvane::server {

namespace {

// The high byte of a 16-bit sample in the machine's byte order.
std::uint8_t highByte(const std::uint8_t* sample) {
    std::uint16_t value;
    std::memcpy(&value, sample, sizeof value);
    return static_cast<std::uint8_t>(value >> 8);
}

bool bitSet(const std::uint8_t* line, std::size_t index) {
    return ((line[index / 8] >> (7 - index % 8)) & 1) != 0;
}

}  // namespace

bool isColourBand(SANE_Frame format) {
    return format == SANE_FRAME_RED || format == SANE_FRAME_GREEN || format == SANE_FRAME_BLUE;
}

std::optional<SaneLineDecoder> SaneLineDecoder::forFrame(const SANE_Parameters& parameters) {
    const int depth = parameters.depth;
    if (parameters.pixels_per_line <= 0 || (depth != 1 && depth != 8 && depth != 16)) {
        return std::nullopt;
    }
    RowKind kind;
    int samples = 1;
    if (parameters.format == SANE_FRAME_GRAY) {
        kind = depth == 1 ? RowKind::Bit1 : RowKind::Gray8;
    } else if (parameters.format == SANE_FRAME_RGB) {
        kind = RowKind::Rgb24;
        samples = 3;
    } else if (isColourBand(parameters.format)) {
        kind = RowKind::Gray8;
    } else {
        return std::nullopt;
    }
    // In 64 bits: a wide 16-bit colour line passes 32 bits, and on a 32-bit machine a product
    // that wrapped could let a short line through to be read past its end.
    const std::int64_t needed =
        (static_cast<std::int64_t>(parameters.pixels_per_line) * samples * depth + 7) / 8;
    if (parameters.bytes_per_line < needed) {
        return std::nullopt;
    }
    return SaneLineDecoder(kind, parameters.pixels_per_line, depth,
                           static_cast<std::size_t>(parameters.bytes_per_line));
}

SaneLineDecoder::SaneLineDecoder(RowKind kind, std::int32_t width, int depth, std::size_t lineBytes)
    : kind_(kind),
      width_(width),
      depth_(depth),
      lineBytes_(lineBytes),
      row_(PageLayout::rowBytesFor(kind, width)) {}

bool SaneLineDecoder::passesLinesThrough() const {
    return (kind_ == RowKind::Bit1 || depth_ == 8) && lineBytes_ == row_.size();
}

const std::uint8_t* SaneLineDecoder::decode(const std::uint8_t* line) {
    const std::size_t samples = row_.size();
    if (kind_ == RowKind::Bit1 || (depth_ == 8)) {
        // Already the row's own form; what lies beyond it is line padding.
        return line;
    }
    if (depth_ == 16) {
        for (std::size_t i = 0; i < samples; ++i) {
            row_[i] = highByte(line + 2 * i);
        }
    } else {
        // 1-bit colour samples (a band or RGB triples): a set bit is the full colour, unlike
        // gray line art, where a set bit is black.
        for (std::size_t i = 0; i < samples; ++i) {
            row_[i] = bitSet(line, i) ? 0xFF : 0x00;
        }
    }
    return row_.data();
}

}  // namespace norvane::server
