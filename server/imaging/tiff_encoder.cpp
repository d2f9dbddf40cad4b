#include "server/imaging/tiff_encoder.h"

#include <fcntl.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <span>
#include <stdexcept>
#include <vector>

#include "common/private_file.h"
#include "server/imaging/image_file_settings.h"
#include "server/imaging/strip_pipeline.h"
#include "server/imaging/tiff_lzw_encoder.h"

namespace norvane::server {

namespace {

constexpr std::size_t kStripBytes = 256 * 1024;

// LZW strips are encoded side by side on up to this many threads.
constexpr unsigned kMostLzwWorkers = 4;

bool needsOneBit(std::int32_t compression) {
    return compression == kTiffCcittRle || compression == kTiffCcittGroup3 ||
           compression == kTiffCcittGroup4;
}

// Each worker has its own table of strings, a few MB, kept for the file's life.
StripPipeline::StripCoder lzwStripCoder() {
    return [encoder = std::make_shared<TiffLzwEncoder>()](std::uint32_t,
                                                          const std::vector<std::uint8_t>& raw,
                                                          std::vector<std::uint8_t>& encoded) {
        const std::span<const std::uint8_t> strip = encoder->encode(raw.data(), raw.size());
        encoded.assign(strip.begin(), strip.end());
    };
}

}  // namespace

struct TiffEncoder::Handle {
    TIFF* tiff = nullptr;
    // Started with the first LZW page and kept for the file's later pages.
    std::unique_ptr<StripPipeline> lzw;
};

TiffEncoder::TiffEncoder(const std::filesystem::path& path, const ImageFileSettings& settings)
    : settings_(settings), tiff_(std::make_unique<Handle>()) {
    // libtiff links each new page to the previous one by reading the file back, so the private
    // file is reopened for reading and writing through its own descriptor (never through the
    // path, which another user could have replaced meanwhile).
    const int writeOnly = createPrivateFileDescriptor(path);
    const std::string self = "/proc/self/fd/" + std::to_string(writeOnly);
    const int readWrite = ::open(self.c_str(), O_RDWR | O_CLOEXEC);
    ::close(writeOnly);
    if (readWrite < 0) {
        throw std::runtime_error("Cannot reopen " + path.string());
    }
    tiff_->tiff = TIFFFdOpen(readWrite, path.c_str(), "w");
    if (tiff_->tiff == nullptr) {
        ::close(readWrite);
        throw std::runtime_error("Cannot start the TIFF file " + path.string());
    }
}

TiffEncoder::~TiffEncoder() {
    if (tiff_->tiff != nullptr) {
        TIFFClose(tiff_->tiff);
    }
}

struct TiffEncoder::Page {
    RowConverter converter;
    std::int32_t height;
    std::vector<std::uint8_t> white;
    std::uint32_t rows = 0;
    // LZW pages only: the rows of the strip being filled, and the rows a strip holds.
    bool lzw = false;
    std::vector<std::uint8_t> strip;
    std::uint32_t rowsPerStrip = 0;
};

namespace {

RowKind storedKind(RowKind kind, std::int32_t compression) {
    if (needsOneBit(compression)) {
        return RowKind::Bit1;
    }
    if (compression == kTiffJpeg && kind == RowKind::Bit1) {
        return RowKind::Gray8;
    }
    return kind;
}

}  // namespace

void TiffEncoder::beginPage(const PageLayout& layout) {
    if (tiff_->tiff == nullptr) {
        throw std::runtime_error("The TIFF file is closed");
    }
    const std::int32_t compression = settings_.tiffCompressionFor(layout.kind);
    TIFF* tiff = tiff_->tiff;
    const RowKind kind = storedKind(layout.kind, compression);
    const bool colour = kind == RowKind::Rgb24;

    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(layout.width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(layout.height));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(kind == RowKind::Bit1 ? 1 : 8));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(colour ? 3 : 1));
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    // 1 bit is black, as min-is-white says; gray and colour run from black up.
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC,
                 kind == RowKind::Bit1 ? PHOTOMETRIC_MINISWHITE
                                       : (colour ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK));
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, static_cast<uint16_t>(compression));
    if (compression == kTiffJpeg) {
        TIFFSetField(tiff, TIFFTAG_JPEGQUALITY, settings_.effectiveJpegQuality());
    }
    if (layout.dpi > 0) {
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, static_cast<float>(layout.dpi));
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, static_cast<float>(layout.dpi));
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    }
    const std::size_t rowBytes = PageLayout::rowBytesFor(kind, layout.width);
    // Strips of about 256 KB: libtiff writes each strip with its own system call, and its
    // default of 8 KB makes that a call for nearly every row of a colour page.
    const auto rowsWanted = static_cast<uint32_t>(std::max<std::size_t>(1, kStripBytes / rowBytes));
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, rowsWanted));
    page_ = std::make_unique<Page>(
        Page{RowConverter(layout.kind, kind, layout.width),
             layout.height,
             std::vector<std::uint8_t>(rowBytes, kind == RowKind::Bit1 ? 0x00 : 0xFF),
             0,
             false,
             {},
             0});
    if (compression == kTiffLzw) {
        // libtiff's own LZW encoder is slower than a scanner delivers a colour page: the strips
        // are encoded here, side by side, and written as they are.
        if (!tiff_->lzw) {
            tiff_->lzw = std::make_unique<StripPipeline>(
                std::clamp(usableProcessors(), 1u, kMostLzwWorkers), lzwStripCoder);
        }
        page_->lzw = true;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &page_->rowsPerStrip);
        page_->strip = tiff_->lzw->emptyBuffer();
    }
}

void TiffEncoder::storeRow(Page& page, const std::uint8_t* row) {
    if (!page.lzw) {
        if (TIFFWriteScanline(tiff_->tiff, const_cast<std::uint8_t*>(row), page.rows, 0) < 0) {
            throw std::runtime_error("Cannot write a TIFF page");
        }
        ++page.rows;
        return;
    }
    page.strip.insert(page.strip.end(), row, row + page.white.size());
    ++page.rows;
    if (page.rows % page.rowsPerStrip == 0 ||
        page.rows == static_cast<std::uint32_t>(page.height)) {
        const std::uint32_t index = (page.rows - 1) / page.rowsPerStrip;
        tiff_->lzw->submit(index, std::move(page.strip), writeStrip());
        page.strip = tiff_->lzw->emptyBuffer();
    }
}

StripPipeline::StripWriter TiffEncoder::writeStrip() {
    TIFF* tiff = tiff_->tiff;
    return [tiff](std::uint32_t index, const std::vector<std::uint8_t>& encoded) {
        if (TIFFWriteRawStrip(tiff, index, const_cast<std::uint8_t*>(encoded.data()),
                              static_cast<tmsize_t>(encoded.size())) < 0) {
            throw std::runtime_error("Cannot write a TIFF page");
        }
    };
}

void TiffEncoder::writeRow(const std::uint8_t* row) {
    if (!page_) {
        throw std::runtime_error("No TIFF page is under way");
    }
    if (page_->rows >= static_cast<std::uint32_t>(page_->height)) {
        return;
    }
    storeRow(*page_, page_->converter.convert(row));
}

void TiffEncoder::endPage() {
    if (!page_) {
        throw std::runtime_error("No TIFF page is under way");
    }
    std::unique_ptr<Page> page = std::move(page_);
    while (page->rows < static_cast<std::uint32_t>(page->height)) {
        storeRow(*page, page->white.data());
    }
    if (page->lzw) {
        tiff_->lzw->finish(writeStrip());
    }
    if (!TIFFWriteDirectory(tiff_->tiff)) {
        throw std::runtime_error("Cannot finish a TIFF page");
    }
    ++pages_;
}

bool TiffEncoder::abandonPage() {
    if (!page_) {
        return true;
    }
    endPage();
    // libtiff numbers directories from 1 here; the page just ended is the last.
    if (!TIFFUnlinkDirectory(tiff_->tiff, static_cast<tdir_t>(pages_))) {
        throw std::runtime_error("Cannot take a failed page back out of a TIFF file");
    }
    --pages_;
    return true;
}

void TiffEncoder::finish() {
    TIFF* tiff = tiff_->tiff;
    tiff_->tiff = nullptr;
    if (tiff == nullptr) {
        return;
    }
    const bool flushed = TIFFFlush(tiff) != 0;
    TIFFClose(tiff);
    if (!flushed) {
        throw std::runtime_error("Cannot complete the TIFF file");
    }
}

}  // namespace norvane::server
