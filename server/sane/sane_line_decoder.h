#pragma once

#include <sane/sane.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "server/imaging/page_rows.h"

namespace norvane::server {

// Turns one line of a SANE frame into one row of the form the page files take. SANE sends
// samples of 1, 8 or 16 bits (16-bit ones in the machine's byte order), gray or RGB pixels or
// one colour band per frame, and may pad each line beyond its pixels; rows are packed 1 bit
// (1 for black) for gray line art, 8-bit gray, or 8-bit RGB triples. A single colour band comes
// out as 8-bit gray, ready to be woven into an RGB page.
class SaneLineDecoder {
  public:
    // Nothing for a frame whose format or depth SANE does not define for image data, or whose
    // lines are too short for their pixels.
    static std::optional<SaneLineDecoder> forFrame(const SANE_Parameters& parameters);

    RowKind kind() const { return kind_; }
    std::int32_t width() const { return width_; }
    std::size_t lineBytes() const { return lineBytes_; }
    // Whether each line is its row as it is: no samples to convert and no padding, so lines can
    // be read straight into rows.
    bool passesLinesThrough() const;
    // The row for `line`; valid until the next call.
    const std::uint8_t* decode(const std::uint8_t* line);

  private:
    SaneLineDecoder(RowKind kind, std::int32_t width, int depth, std::size_t lineBytes);

    RowKind kind_;
    std::int32_t width_;
    int depth_;
    std::size_t lineBytes_;
    std::vector<std::uint8_t> row_;
};

// Whether a frame is one colour band of a page sent in three frames.
bool isColourBand(SANE_Frame format);

}  // namespace norvane::server
