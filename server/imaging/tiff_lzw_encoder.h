#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace norvane::server {

// Encodes TIFF strips with LZW (compression 5) as every TIFF reader decodes them: 9- to 12-bit
// codes written from the most significant bit, a Clear code first and whenever the table fills,
// the code width grown one code early, and EOI at the end. libtiff's own encoder finds each
// string through a hash table it probes byte by byte, which made a scanned colour page take
// longer to encode than to scan; here each string keeps a direct table of its 256 successors, so
// a string already known costs one lookup per byte. The table is ordered by byte, then by code:
// strings made close together have codes close together, and the lookups of a stretch of the
// page fall into far fewer cache lines than with each code's 256 successors side by side.
class TiffLzwEncoder {
  public:
    TiffLzwEncoder();

    // The strip `size` bytes long at `data`, encoded on its own (each strip starts afresh, as
    // TIFF requires). The bytes stay valid until the next call.
    std::span<const std::uint8_t> encode(const std::uint8_t* data, std::size_t size);

  private:
    void forgetStrings(std::uint32_t next);

    std::vector<std::uint16_t> successors_;   // [byte * 4096 + code]: the longer string or 0
    std::vector<std::uint32_t> successorOf_;  // [code]: where the code stands in successors_
    std::unique_ptr<std::uint8_t[]> codes_;   // the codes as they are packed
    std::size_t codesRoom_ = 0;
};

}  // namespace norvane::server
