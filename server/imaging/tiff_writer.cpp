/*
 * Writes whole Leptonica images as the pages of a TIFF file through libtiff. Each addPage()
 * converts the image to a depth its compression can hold, sets the tags, writes the pixels row by
 * row and finishes with a directory, so pages follow one another in call order. The open handle is
 * shared between the calls until close() flushes it and reports a failure; the destructor closes a
 * file left open.
 */
#include "server/imaging/tiff_writer.h"

#include <fcntl.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "common/private_file.h"
#include "server/imaging/image_file_settings.h"

namespace norvane::server {

namespace {

constexpr std::size_t kStripBytes = 256 * 1024;

bool needsOneBit(std::int32_t compression) {
    return compression == kTiffCcittRle || compression == kTiffCcittGroup3 ||
           compression == kTiffCcittGroup4;
}

// Returns an image of depth 1, 8 or 32 without a colour map, or null when Leptonica cannot convert
// it. Removing the map first turns indices into real shades, and the second pass then looks at the
// depth that results.
PixPtr normalisedDepth(PIX* pix) {
    if (pixGetColormap(pix) != nullptr) {
        PixPtr plain(pixRemoveColormap(pix, REMOVE_CMAP_BASED_ON_SRC));
        return plain ? normalisedDepth(plain.get()) : nullptr;
    }
    const l_int32 depth = pixGetDepth(pix);
    if (depth == 1 || depth == 8 || depth == 32) {
        // Only the reference count rises here: the page shares its pixels with the caller's image
        // and is read, not changed.
        return PixPtr(pixClone(pix));
    }
    return PixPtr(pixConvertTo8(pix, 0));
}

// Unpacks row `y` from Leptonica's 32-bit words into the byte order TIFF rows have. `row` must
// already have the length for the image's depth, since the 1-bit case takes its loop count from
// it.
void fillRow(PIX* pix, l_int32 y, std::vector<std::uint8_t>& row) {
    const l_int32 width = pixGetWidth(pix);
    const l_uint32* line = pixGetData(pix) + y * pixGetWpl(pix);
    switch (pixGetDepth(pix)) {
        case 1:
            for (std::size_t i = 0; i < row.size(); ++i) {
                // Byte 0 of a word is its highest: byte 2 is line[0] shifted right by 8, byte 4 is
                // line[1] shifted right by 24.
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
                // Each pixel fills one word; its three colour bytes are kept and the fourth is
                // dropped.
                const l_uint32 pixel = line[x];
                row[3 * x] = static_cast<std::uint8_t>(pixel >> L_RED_SHIFT);
                row[3 * x + 1] = static_cast<std::uint8_t>(pixel >> L_GREEN_SHIFT);
                row[3 * x + 2] = static_cast<std::uint8_t>(pixel >> L_BLUE_SHIFT);
            }
            break;
    }
}

}  // namespace

PixPtr pageForTiffCompression(PIX* pix, std::int32_t compression) {
    PixPtr page = normalisedDepth(pix);
    if (!page) {
        return nullptr;
    }
    if (needsOneBit(compression) && pixGetDepth(page.get()) != 1) {
        // 128 is the lowest shade that stays white; darker pixels become 1 bits, which are black.
        return PixPtr(pixConvertTo1(page.get(), 128));
    }
    if (compression == kTiffJpeg && pixGetDepth(page.get()) == 1) {
        return PixPtr(pixConvertTo8(page.get(), 0));
    }
    return page;
}

struct TiffWriter::Handle {
    TIFF* tiff = nullptr;
};

TiffWriter::TiffWriter(const std::filesystem::path& path) : tiff_(std::make_unique<Handle>()) {
    // libtiff links each new page to the previous one by reading the file back, so the private
    // file is reopened for reading and writing through its own descriptor (never through the
    // path, which another user could have replaced meanwhile).
    const int writeOnly = createPrivateFileDescriptor(path);
    // The path under /proc leads to the file behind the open descriptor, so that descriptor may be
    // closed only after this open.
    const std::string self = "/proc/self/fd/" + std::to_string(writeOnly);
    const int readWrite = ::open(self.c_str(), O_RDWR | O_CLOEXEC);
    ::close(writeOnly);
    if (readWrite < 0) {
        throw std::runtime_error("Cannot reopen " + path.string());
    }
    tiff_->tiff = TIFFFdOpen(readWrite, path.c_str(), "w");
    // Without a TIFF handle nothing else owns the descriptor, so it is closed before throwing.
    if (tiff_->tiff == nullptr) {
        ::close(readWrite);
        throw std::runtime_error("Cannot start the TIFF file " + path.string());
    }
}

TiffWriter::~TiffWriter() {
    if (tiff_->tiff != nullptr) {
        TIFFClose(tiff_->tiff);
    }
}

void TiffWriter::addPage(PIX* pix, std::int32_t compression, std::int32_t jpegQuality) {
    if (tiff_->tiff == nullptr) {
        throw std::runtime_error("The TIFF file is closed");
    }
    // Everything below reads the converted page, whose depth may differ from that of `pix`: a
    // colour image under a CCITT code arrives here with depth 1.
    PixPtr page = pageForTiffCompression(pix, compression);
    if (!page) {
        throw std::runtime_error("Cannot convert the page for TIFF compression " +
                                 std::to_string(compression));
    }
    TIFF* tiff = tiff_->tiff;
    const l_int32 width = pixGetWidth(page.get());
    const l_int32 height = pixGetHeight(page.get());
    const l_int32 depth = pixGetDepth(page.get());
    const bool colour = depth == 32;

    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(depth == 1 ? 1 : 8));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(colour ? 3 : 1));
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    // Leptonica's 1 bit is black, as min-is-white says; gray and colour run from black up.
    TIFFSetField(
        tiff, TIFFTAG_PHOTOMETRIC,
        depth == 1 ? PHOTOMETRIC_MINISWHITE : (colour ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK));
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, static_cast<uint16_t>(compression));
    // The quality setting exists only after the JPEG codec has been selected by the compression
    // tag.
    if (compression == kTiffJpeg) {
        TIFFSetField(tiff, TIFFTAG_JPEGQUALITY, jpegQuality);
    }
    if (pixGetXRes(page.get()) > 0 && pixGetYRes(page.get()) > 0) {
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, static_cast<float>(pixGetXRes(page.get())));
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, static_cast<float>(pixGetYRes(page.get())));
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    }
    // Bits are padded to a whole byte: 2481 pixels take (2481 + 7) / 8 = 311 bytes at 1 bit, 2481
    // in gray and 7443 in colour.
    std::vector<std::uint8_t> row(depth == 1 ? (width + 7) / 8 : width * (colour ? 3 : 1));
    // Strips of about 256 KB: libtiff writes each strip with its own system call, and its
    // default of 8 KB makes that a call for nearly every row of a colour page.
    const auto rowsWanted =
        static_cast<uint32_t>(std::max<std::size_t>(1, kStripBytes / row.size()));
    // The wish is at least one row, even for rows longer than a strip, and the codec may still
    // adjust it.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, rowsWanted));

    for (l_int32 y = 0; y < height; ++y) {
        fillRow(page.get(), y, row);
        if (TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0) < 0) {
            throw std::runtime_error("Cannot write a TIFF page");
        }
    }
    // Ends the page and readies the handle for the tags of the next; the page counts only once
    // this has succeeded.
    if (!TIFFWriteDirectory(tiff)) {
        throw std::runtime_error("Cannot finish a TIFF page");
    }
    ++pages_;
}

void TiffWriter::close() {
    TIFF* tiff = tiff_->tiff;
    // Giving up the handle first makes a repeated close() harmless and lets addPage() detect a
    // closed file.
    tiff_->tiff = nullptr;
    if (tiff == nullptr) {
        return;
    }
    // Flushed separately because TIFFClose() cannot report an error; the exception waits until the
    // file is closed.
    const bool flushed = TIFFFlush(tiff) != 0;
    TIFFClose(tiff);
    if (!flushed) {
        throw std::runtime_error("Cannot complete the TIFF file");
    }
}

}  // namespace norvane::server
