#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace norvane::server {

// How the rows of a page arrive from the device: packed 1 bit with 1 for black (most significant
// bit first), 8-bit gray, or 8-bit RGB triples.
enum class RowKind { Bit1, Gray8, Rgb24 };

struct PageLayout {
    std::int32_t width = 0;
    std::int32_t height = 0;  // rows announced before the first one comes
    RowKind kind = RowKind::Gray8;
    std::int32_t dpi = 0;  // 0 when unknown

    std::size_t rowBytes() const { return rowBytesFor(kind, width); }
    static std::size_t rowBytesFor(RowKind kind, std::int32_t width);
};

// Where a page's rows go, top to bottom, one call per row of layout().rowBytes() bytes.
class RowSink {
  public:
    virtual ~RowSink() = default;
    virtual void writeRow(const std::uint8_t* row) = 0;
};

// Turns rows of one kind into another as the encoders need them: gray from colour by Leptonica's
// luminance weights, 1 bit from gray by "dark below 128", gray 0 or 255 from 1 bit. Rows of the
// same kind pass through untouched.
class RowConverter {
  public:
    RowConverter(RowKind from, RowKind to, std::int32_t width);
    // The converted row; valid until the next call.
    const std::uint8_t* convert(const std::uint8_t* row);

  private:
    RowKind from_;
    RowKind to_;
    std::int32_t width_;
    std::vector<std::uint8_t> gray_;
    std::vector<std::uint8_t> out_;
};

// The 8-bit luminance Leptonica gives a colour pixel, so that streamed pages match whole ones.
inline std::uint8_t luminance(const std::uint8_t* rgb) {
    return static_cast<std::uint8_t>(0.3f * rgb[0] + 0.5f * rgb[1] + 0.2f * rgb[2] + 0.5f);
}

}  // namespace norvane::server
