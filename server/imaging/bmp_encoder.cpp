/*
 * Turns rows that arrive top down into a bottom-up BMP file without holding the whole page.
 * beginPage works out the row stride and file size from the layout, writes the headers and palette
 * and sets the file's full length; it has to run before writeRow, which depends on that stride and
 * block buffer. Rows collect in a block that writeBlock puts at its mirrored place in the file.
 * endPage fills up missing rows and flushes the last partial block, and finish then closes the
 * file, once.
 */
#include "server/imaging/bmp_encoder.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace norvane::server {

namespace {

constexpr std::uint64_t kBlockBytes = 256 * 1024;
constexpr std::uint64_t kFileHeaderBytes = 14;
constexpr std::uint64_t kInfoHeaderBytes = 40;
constexpr double kMetresPerInch = 0.0254;

// Low byte first, as BMP stores its numbers, whatever the byte order of the machine.
void put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

int bitsPerPixel(RowKind kind) {
    switch (kind) {
        case RowKind::Bit1:
            return 1;
        case RowKind::Gray8:
            return 8;
        case RowKind::Rgb24:
            return 24;
    }
    return 8;
}

// The palette: 1 bit has 0 white and 1 black, as the rows have it; gray runs from black up.
std::vector<std::uint8_t> palette(RowKind kind) {
    std::vector<std::uint8_t> entries;
    if (kind == RowKind::Bit1) {
        // Each entry is four bytes: blue, green, red and a zero.
        entries = {255, 255, 255, 0, 0, 0, 0, 0};
    } else if (kind == RowKind::Gray8) {
        for (int level = 0; level < 256; ++level) {
            const auto v = static_cast<std::uint8_t>(level);
            entries.insert(entries.end(), {v, v, v, 0});
        }
    }
    return entries;
}

// The file offset, for the system calls; false when it does not fit.
bool fileOffset(std::uint64_t offset, off_t& out) {
    // Where off_t has 32 bits this limit is 2 GB, lower than the format's own 4 GB.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        return false;
    }
    out = static_cast<off_t>(offset);
    return true;
}

}  // namespace

BmpEncoder::BmpEncoder(const std::filesystem::path& path)
    : name_(path.string()), file_(createPrivateFile(path)) {}

void BmpEncoder::beginPage(const PageLayout& layout) {
    layout_ = layout;
    // Rows are padded to a multiple of four bytes: 10 colour pixels take 240 bits, (240 + 31) / 32
    // = 8 words, so 32 bytes for 30 of pixels.
    stride_ = (static_cast<std::uint64_t>(layout.width) * bitsPerPixel(layout.kind) + 31) / 32 * 4;
    const std::vector<std::uint8_t> colours = palette(layout.kind);
    // 54 bytes for colour, 62 for 1 bit, 1078 for gray.
    pixelsOffset_ = kFileHeaderBytes + kInfoHeaderBytes + colours.size();
    const std::uint64_t imageBytes = stride_ * static_cast<std::uint64_t>(layout.height);
    off_t fileSize = 0;
    // Checked before anything is written, so the casts to 32 bits in the header below lose
    // nothing.
    if (pixelsOffset_ + imageBytes > std::numeric_limits<std::uint32_t>::max() ||
        !fileOffset(pixelsOffset_ + imageBytes, fileSize)) {
        throw std::runtime_error("The page is too large for a BMP file: " + name_);
    }
    // 300 dpi becomes 11811 pixels per metre; an unknown resolution is written as 0.
    const auto perMetre =
        static_cast<std::uint32_t>(layout.dpi > 0 ? std::lround(layout.dpi / kMetresPerInch) : 0);

    std::vector<std::uint8_t> header;
    header.push_back('B');
    header.push_back('M');
    put32(header, static_cast<std::uint32_t>(pixelsOffset_ + imageBytes));
    put32(header, 0);
    put32(header, static_cast<std::uint32_t>(pixelsOffset_));
    put32(header, kInfoHeaderBytes);
    put32(header, static_cast<std::uint32_t>(layout.width));
    put32(header, static_cast<std::uint32_t>(layout.height));  // positive: rows bottom up
    put16(header, 1);
    put16(header, static_cast<std::uint16_t>(bitsPerPixel(layout.kind)));
    put32(header, 0);  // no compression
    put32(header, static_cast<std::uint32_t>(imageBytes));
    put32(header, perMetre);
    put32(header, perMetre);
    put32(header, static_cast<std::uint32_t>(colours.size() / 4));
    put32(header, 0);
    header.insert(header.end(), colours.begin(), colours.end());
    const int fd = ::fileno(file_.get());
    if (::pwrite(fd, header.data(), header.size(), 0) != static_cast<ssize_t>(header.size()) ||
        ::ftruncate(fd, fileSize) != 0) {
        throw std::runtime_error("Cannot start the BMP file " + name_);
    }
    // At least one row, even when a single row is longer than a block; a stride of 2480 gives 105
    // rows.
    rowsPerBlock_ = static_cast<std::int32_t>(std::max<std::uint64_t>(1, kBlockBytes / stride_));
    // The zeros also fill the padding at the end of each row, which writeRow leaves untouched.
    block_.assign(stride_ * static_cast<std::uint64_t>(rowsPerBlock_), 0);
    blockFirstRow_ = 0;
    rowsInBlock_ = 0;
    rows_ = 0;
}

void BmpEncoder::writeRow(const std::uint8_t* row) {
    // Rows beyond the announced height are dropped, since they would have no place in the file.
    if (rows_ == layout_.height) {
        return;
    }
    // Within a block the rows are laid out as the file has them: the last row first.
    std::uint8_t* out =
        block_.data() + stride_ * static_cast<std::uint64_t>(rowsPerBlock_ - 1 - rowsInBlock_);
    if (layout_.kind == RowKind::Rgb24) {
        for (std::int32_t x = 0; x < layout_.width; ++x) {
            out[3 * x] = row[3 * x + 2];
            out[3 * x + 1] = row[3 * x + 1];
            out[3 * x + 2] = row[3 * x];
        }
    } else {
        std::memcpy(out, row, layout_.rowBytes());
    }
    ++rows_;
    if (++rowsInBlock_ == rowsPerBlock_) {
        writeBlock();
    }
}

void BmpEncoder::writeBlock() {
    if (rowsInBlock_ == 0) {
        return;
    }
    // With a height of 1000 and 105 rows a block, the first block ends at row 104 and so starts at
    // file row 895.
    const std::int32_t lastRow = blockFirstRow_ + rowsInBlock_ - 1;
    const auto fileRow = static_cast<std::uint64_t>(layout_.height - 1 - lastRow);
    const std::uint64_t bytes = stride_ * static_cast<std::uint64_t>(rowsInBlock_);
    // A partial block fills the buffer from its end, so the unused rows at the front are skipped.
    const std::uint8_t* first =
        block_.data() + stride_ * static_cast<std::uint64_t>(rowsPerBlock_ - rowsInBlock_);
    off_t offset = 0;
    if (!fileOffset(pixelsOffset_ + fileRow * stride_, offset) ||
        ::pwrite(::fileno(file_.get()), first, bytes, offset) != static_cast<ssize_t>(bytes)) {
        throw std::runtime_error("Cannot write " + name_);
    }
    blockFirstRow_ += rowsInBlock_;
    rowsInBlock_ = 0;
}

void BmpEncoder::endPage() {
    // White is 0 in a 1-bit row, by the palette, and 255 in the other kinds.
    const std::vector<std::uint8_t> white(layout_.rowBytes(),
                                          layout_.kind == RowKind::Bit1 ? 0x00 : 0xFF);
    while (rows_ < layout_.height) {
        writeRow(white.data());
    }
    writeBlock();
}

void BmpEncoder::finish() {
    // Releasing first keeps the destructor from closing the file again, even when fclose fails.
    if (std::fclose(file_.release()) != 0) {
        throw std::runtime_error("Cannot complete " + name_);
    }
}

}  // namespace norvane::server
