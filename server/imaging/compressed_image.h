#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "server/imaging/page_rows.h"

namespace norvane::server {

// How an image file's picture is compressed, where a PDF can take it so without decoding it: a
// JPEG file whole (DCTDecode), or the zlib stream of a PNG file's image data, whose rows carry
// PNG's filters (FlateDecode with PNG predictors).
enum class ImageCoding { Jpeg, PngData };

// A picture as its file holds it compressed.
struct CompressedImage {
    ImageCoding coding = ImageCoding::Jpeg;
    // Its size and kind: Gray8, Rgb24, or Bit1 for a 1-bit PNG (whose 0 is black, as PNG has
    // it); the resolution is the caller's.
    PageLayout layout;
    // Where its compressed bytes lie in the file, in order: the whole JPEG file, or the data of
    // each of a PNG's IDAT chunks with the chunk's check value.
    struct Piece {
        std::uint64_t offset = 0;
        std::uint32_t length = 0;
        std::uint32_t crc = 0;
    };
    std::vector<Piece> pieces;
};

// The compressed picture of the image file open at `fd`, read from its headers: nothing when it is
// no JPEG or PNG a PDF takes as it is (arithmetic, lossless or 12-bit JPEG, CMYK; an interlaced,
// palette, 16-bit or transparent PNG), or when its headers are damaged.
std::optional<CompressedImage> compressedImageOf(int fd);

// Hands the compressed bytes to `write` in pieces of at most 64 KB. Throws std::runtime_error
// when the file is shorter than its headers said or a PNG chunk fails its check.
void copyCompressedBytes(int fd, const CompressedImage& image,
                         const std::function<void(const std::uint8_t*, std::size_t)>& write);

}  // namespace norvane::server
