/*
 * Finds where the compressed picture lies in a JPEG or PNG file and later copies those bytes out
 * undecoded. compressedImageOf chooses jpegOf or pngOf by the first bytes; each walks the file's
 * headers and returns the size, the row kind and a list of file ranges, without reading the
 * picture data. copyCompressedBytes then reads these ranges in order, so it needs the same file,
 * unchanged. Reads go through pread, which neither uses nor moves the descriptor's position.
 */
#include "server/imaging/compressed_image.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <stdexcept>

namespace norvane::server {

namespace {

constexpr std::size_t kCopyPiece = 64 * 1024;
// A JPEG's frame header comes after its tables and comments, within this.
constexpr std::uint64_t kLongestJpegHead = 1024 * 1024;
constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Exactly `size` bytes at `offset`; false at the end of the file or on a failed read.
bool readAt(int fd, std::uint64_t offset, void* into, std::size_t size) {
    auto* bytes = static_cast<std::uint8_t*>(into);
    // pread may return fewer bytes than asked, so the loop goes on from where the last read
    // stopped until size reaches 0.
    while (size > 0) {
        const ssize_t got = ::pread(fd, bytes, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // 0 means the end of the file; treating it as progress would loop forever.
        if (got <= 0) {
            return false;
        }
        bytes += got;
        offset += static_cast<std::uint64_t>(got);
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

// Most significant byte first: 0x01 0x2C gives 1 * 256 + 44 = 300. More than four bytes would push
// the first ones out of the 32-bit value.
std::uint32_t bigEndian(const std::uint8_t* bytes, int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

std::optional<std::uint64_t> fileSize(int fd) {
    struct stat status {};
    // The parsers check their offsets against the size, and st_size is a length to rely on only
    // for a regular file, so pipes and devices are refused.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(status.st_size);
}

// Steps from marker to marker, starting behind the two-byte start marker, until a frame header
// gives the picture's size.
std::optional<CompressedImage> jpegOf(int fd, std::uint64_t size) {
    std::uint64_t at = 2;
    // Two bytes of marker and two of length must still fit in the file.
    while (at < kLongestJpegHead && at + 4 <= size) {
        std::uint8_t marker[4];
        if (!readAt(fd, at, marker, sizeof marker) || marker[0] != 0xFF) {
            return std::nullopt;
        }
        const std::uint8_t code = marker[1];
        if (code == 0xFF) {  // a fill byte before the marker
            // One byte only, so that the next read starts at the following 0xFF: FF FF C0 is read
            // again as FF C0.
            ++at;
            continue;
        }
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) {  // markers without a length
            at += 2;
            continue;
        }
        const std::uint32_t length = bigEndian(marker + 2, 2);
        // The length counts its own two bytes, so a smaller value cannot be right.
        if (length < 2) {
            return std::nullopt;
        }
        // Baseline, extended and progressive Huffman frames; the others (lossless,
        // hierarchical, arithmetic) not every reader of PDF decodes.
        if (code == 0xC0 || code == 0xC1 || code == 0xC2) {
            std::uint8_t frame[6];
            // The 8 are the two length bytes and the six read here: sample precision, height,
            // width and number of components.
            if (length < 8 || !readAt(fd, at + 4, frame, sizeof frame)) {
                return std::nullopt;
            }
            const std::uint32_t height = bigEndian(frame + 1, 2);
            const std::uint32_t width = bigEndian(frame + 3, 2);
            const std::uint8_t components = frame[5];
            if (frame[0] != 8 || height == 0 || width == 0 ||
                (components != 1 && components != 3)) {
                return std::nullopt;
            }
            CompressedImage image;
            image.coding = ImageCoding::Jpeg;
            image.layout.width = static_cast<std::int32_t>(width);
            image.layout.height = static_cast<std::int32_t>(height);
            image.layout.kind = components == 3 ? RowKind::Rgb24 : RowKind::Gray8;
            // A piece's length has 32 bits, so a large file is split: 5,000,000,000 bytes become
            // two pieces of 2,147,483,647 and one of 705,032,706. The check value stays 0, since
            // it is compared for PNG only.
            for (std::uint64_t offset = 0; offset < size; offset += 0x7FFFFFFF) {
                image.pieces.push_back(
                    {offset,
                     static_cast<std::uint32_t>(std::min<std::uint64_t>(0x7FFFFFFF, size - offset)),
                     0});
            }
            return image;
        }
        // C4, C8 and CC lie among the frame codes but start no frame, so they are stepped over
        // like other segments.
        if ((code >= 0xC3 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC) ||
            code == 0xD9 || code == 0xDA) {
            // Another frame, or the image's data before any frame.
            return std::nullopt;
        }
        // The marker's two bytes are not part of the length: a segment of length 16 at offset 2
        // puts the next marker at 20.
        at += 2 + length;
    }
    return std::nullopt;
}

std::optional<CompressedImage> pngOf(int fd, std::uint64_t size) {
    // The signature, the length and type of the first chunk, and the 13 data bytes of IHDR.
    std::uint8_t header[8 + 8 + 13];
    if (!readAt(fd, 0, header, sizeof header) ||
        !std::equal(kPngSignature.begin(), kPngSignature.end(), header) ||
        bigEndian(header + 8, 4) != 13 ||
        std::string_view(reinterpret_cast<char*>(header + 12), 4) != "IHDR") {
        return std::nullopt;
    }
    const std::uint8_t* fields = header + 16;
    const std::uint32_t width = bigEndian(fields, 4);
    const std::uint32_t height = bigEndian(fields + 4, 4);
    const std::uint8_t depth = fields[8];
    const std::uint8_t type = fields[9];
    const bool gray = type == 0 && (depth == 1 || depth == 8);
    const bool colour = type == 2 && depth == 8;
    // Compression, filter method and interlacing as PDF's predictors read them.
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF ||
        !(gray || colour) || fields[10] != 0 || fields[11] != 0 || fields[12] != 0) {
        return std::nullopt;
    }
    CompressedImage image;
    image.coding = ImageCoding::PngData;
    image.layout.width = static_cast<std::int32_t>(width);
    image.layout.height = static_cast<std::int32_t>(height);
    image.layout.kind = colour ? RowKind::Rgb24 : depth == 1 ? RowKind::Bit1 : RowKind::Gray8;
    // Offset 33, just behind IHDR's four-byte check value, where the second chunk starts.
    std::uint64_t at = 8 + 8 + 13 + 4;
    // 12 is the size of an empty chunk: length, type and check value of four bytes each.
    while (at + 12 <= size) {
        std::uint8_t chunk[8];
        if (!readAt(fd, at, chunk, sizeof chunk)) {
            return std::nullopt;
        }
        const std::uint32_t length = bigEndian(chunk, 4);
        const std::string_view type4(reinterpret_cast<char*>(chunk + 4), 4);
        // Limiting the length also keeps 12 + length below within 32 bits, so the walk always
        // moves forward.
        if (length > 0x7FFFFFFF || at + 12 + length > size) {
            return std::nullopt;
        }
        if (type4 == "IEND") {
            // Success only here: a file that stops before IEND gives nothing, even when IDAT
            // chunks were found.
            return image.pieces.empty() ? std::nullopt : std::optional(image);
        }
        if (type4 == "tRNS") {
            return std::nullopt;  // transparency the page would lose
        }
        if (type4 == "IDAT") {
            std::uint8_t crc[4];
            if (!readAt(fd, at + 8 + length, crc, sizeof crc)) {
                return std::nullopt;
            }
            // The offset skips the chunk's length and type. One zlib stream runs through all IDAT
            // chunks, so the pieces must keep the file's order. An empty IDAT gives a piece of
            // length 0, which copies nothing but is still checked.
            image.pieces.push_back({at + 8, length, bigEndian(crc, 4)});
        }
        at += 12 + length;
    }
    return std::nullopt;
}

}  // namespace

std::optional<CompressedImage> compressedImageOf(int fd) {
    const std::optional<std::uint64_t> size = fileSize(fd);
    std::uint8_t start[2];
    if (!size || !readAt(fd, 0, start, sizeof start)) {
        return std::nullopt;
    }
    if (start[0] == 0xFF && start[1] == 0xD8) {
        return jpegOf(fd, *size);
    }
    // One byte is enough to choose the parser, as pngOf compares the whole signature.
    if (start[0] == kPngSignature[0]) {
        return pngOf(fd, *size);
    }
    return std::nullopt;
}

void copyCompressedBytes(int fd, const CompressedImage& image,
                         const std::function<void(const std::uint8_t*, std::size_t)>& write) {
    std::vector<std::uint8_t> buffer(kCopyPiece);
    const bool png = image.coding == ImageCoding::PngData;
    for (const CompressedImage::Piece& piece : image.pieces) {
        // PNG's check value covers the chunk's type as well as its data, so the sum starts with
        // the four letters, which the piece leaves out.
        uLong crc =
            png ? crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>("IDAT"), 4) : 0;
        for (std::uint64_t done = 0; done < piece.length;) {
            // A piece of 150,000 bytes goes out as 65,536, 65,536 and 18,928.
            const std::size_t part = static_cast<std::size_t>(
                std::min<std::uint64_t>(buffer.size(), piece.length - done));
            if (!readAt(fd, piece.offset + done, buffer.data(), part)) {
                throw std::runtime_error("An image file ended before its picture did");
            }
            if (png) {
                crc = crc32(crc, buffer.data(), static_cast<uInt>(part));
            }
            write(buffer.data(), part);
            done += part;
        }
        // The sum is complete only after the last part, when write has already had the whole
        // piece; on a throw the caller must discard what it was given.
        if (png && crc != piece.crc) {
            throw std::runtime_error("An image file's picture is damaged");
        }
    }
}

}  // namespace norvane::server
