#include "server/imaging/jpeg_strip_stream.h"

// libjpeg's headers need the standard types declared before them.
#include <jpeglib.h>
// Then its error codes, for a destination that runs out of memory.
#include <jerror.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "server/imaging/jpeg_errors.h"

namespace norvane::server {

namespace {

// A strip holds whole MCU rows of about this many bytes of rows, or fewer when the device is slow.
constexpr std::size_t kStripBytes = 128 * 1024;
constexpr std::size_t kFirstRoom = 16 * 1024;
constexpr std::uint8_t kMarker = 0xFF;
constexpr std::uint8_t kFirstRestart = 0xD0;  // RST0; RST7 is 0xD7
constexpr std::uint8_t kEndOfImage[] = {kMarker, 0xD9};

// A libjpeg destination that writes into a vector, growing it as needed.
struct VectorDestination {
    jpeg_destination_mgr manager{};
    std::vector<std::uint8_t>* bytes = nullptr;
};

VectorDestination& destinationOf(j_compress_ptr info) {
    return *reinterpret_cast<VectorDestination*>(info->dest);
}

void startBytes(j_compress_ptr info) {
    VectorDestination& destination = destinationOf(info);
    std::vector<std::uint8_t>& bytes = *destination.bytes;
    bytes.resize(std::max(bytes.capacity(), kFirstRoom));
    destination.manager.next_output_byte = bytes.data();
    destination.manager.free_in_buffer = bytes.size();
}

boolean moreBytes(j_compress_ptr info) {
    VectorDestination& destination = destinationOf(info);
    std::vector<std::uint8_t>& bytes = *destination.bytes;
    // libjpeg calls this with the whole buffer full.
    const std::size_t used = bytes.size();
    try {
        bytes.resize(2 * used);
    } catch (const std::bad_alloc&) {
        ERREXIT(info, JERR_OUT_OF_MEMORY);
    }
    destination.manager.next_output_byte = bytes.data() + used;
    destination.manager.free_in_buffer = bytes.size() - used;
    return TRUE;
}

void endBytes(j_compress_ptr info) {
    VectorDestination& destination = destinationOf(info);
    destination.bytes->resize(destination.bytes->size() - destination.manager.free_in_buffer);
}

// Renumbers the restart markers of a strip that starts at MCU row `firstMcuRow` as they stand in
// the page: its coder counted from 0. In entropy-coded data 0xFF is followed by a stuffed 0x00 or
// by a marker, so a restart marker cannot be mistaken.
void renumberRestarts(std::vector<std::uint8_t>& strip, std::uint32_t firstMcuRow) {
    const unsigned shift = firstMcuRow % 8;
    if (shift == 0) {
        return;
    }
    std::uint8_t* at = strip.data();
    std::uint8_t* const end = strip.data() + strip.size();
    while (at + 1 < end) {
        at = static_cast<std::uint8_t*>(
            std::memchr(at, kMarker, static_cast<std::size_t>(end - at)));
        if (at == nullptr || at + 1 >= end) {
            return;
        }
        const std::uint8_t code = at[1];
        if (code >= kFirstRestart && code <= kFirstRestart + 7) {
            at[1] = static_cast<std::uint8_t>(kFirstRestart + ((code - kFirstRestart + shift) & 7));
        }
        at += 2;
    }
}

// One libjpeg compressor, for the header of a page or for its strips, each strip encoded as an
// image of its own whose header is dropped.
class JpegCoder {
  public:
    JpegCoder() {
        info_.err = jpeg_std_error(&errors_.manager);
        errors_.manager.error_exit = jumpBack;
        jpeg_create_compress(&info_);
        destination_.manager.init_destination = startBytes;
        destination_.manager.empty_output_buffer = moreBytes;
        destination_.manager.term_destination = endBytes;
        info_.dest = &destination_.manager;
    }
    ~JpegCoder() { jpeg_destroy_compress(&info_); }
    JpegCoder(const JpegCoder&) = delete;
    JpegCoder& operator=(const JpegCoder&) = delete;

    // The page's header, from the start of image to the start of its scan; and the rows of one
    // MCU row.
    std::int32_t header(const JpegPageFormat& format, std::vector<std::uint8_t>& bytes) {
        bytes.clear();
        std::int32_t mcuRows = 0;
        const bool written = guardedJpegCalls(errors_, [&] {
            begin(format, format.height, bytes);
            mcuRows = info_.max_v_samp_factor * DCTSIZE;
            jpeg_abort_compress(&info_);
        });
        if (!written) {
            jpeg_abort_compress(&info_);
            throw std::runtime_error("Cannot start a JPEG page of " + std::to_string(format.width) +
                                     " x " + std::to_string(format.height));
        }
        bytes.resize(
            static_cast<std::size_t>(destination_.manager.next_output_byte - bytes.data()));
        return mcuRows;
    }

    // The entropy-coded data of the rows in `raw`, the page's rows from MCU row `firstMcuRow` on,
    // as they stand in the page's stream after the restart marker before them.
    void strip(const JpegPageFormat& format, std::uint32_t firstMcuRow,
               const std::vector<std::uint8_t>& raw, std::vector<std::uint8_t>& bytes) {
        const std::size_t rowBytes =
            static_cast<std::size_t>(format.width) * (format.colour ? 3 : 1);
        const auto rows = static_cast<std::int32_t>(raw.size() / rowBytes);
        rowPointers_.resize(static_cast<std::size_t>(rows));
        for (std::int32_t row = 0; row < rows; ++row) {
            rowPointers_[static_cast<std::size_t>(row)] =
                const_cast<JSAMPLE*>(raw.data() + static_cast<std::size_t>(row) * rowBytes);
        }
        const bool written = guardedJpegCalls(errors_, [&] {
            begin(format, rows, bytes);
            // The strip's own header goes: its rows follow the page's header.
            destination_.manager.next_output_byte = bytes.data();
            destination_.manager.free_in_buffer = bytes.size();
            JDIMENSION done = 0;
            while (done < static_cast<JDIMENSION>(rows)) {
                done += jpeg_write_scanlines(&info_, rowPointers_.data() + done,
                                             static_cast<JDIMENSION>(rows) - done);
            }
            jpeg_finish_compress(&info_);
        });
        if (!written) {
            jpeg_abort_compress(&info_);
            throw std::runtime_error("Cannot encode a JPEG strip");
        }
        bytes.resize(bytes.size() - sizeof kEndOfImage);
        renumberRestarts(bytes, firstMcuRow);
    }

  private:
    // Starts an image of `format`'s kind and `height` rows into `bytes`, and has libjpeg write
    // its header (which it does with the first rows, so none are given).
    void begin(const JpegPageFormat& format, std::int32_t height,
               std::vector<std::uint8_t>& bytes) {
        destination_.bytes = &bytes;
        info_.image_width = static_cast<JDIMENSION>(format.width);
        info_.image_height = static_cast<JDIMENSION>(height);
        info_.input_components = format.colour ? 3 : 1;
        info_.in_color_space = format.colour ? JCS_RGB : JCS_GRAYSCALE;
        jpeg_set_defaults(&info_);
        jpeg_set_quality(&info_, format.quality, TRUE);
        // Strips join only with the standard Huffman tables, shared by the whole page.
        info_.optimize_coding = FALSE;
        info_.restart_in_rows = 1;
        if (format.dpi > 0) {
            info_.density_unit = 1;  // dots per inch
            info_.X_density = static_cast<UINT16>(format.dpi);
            info_.Y_density = static_cast<UINT16>(format.dpi);
        }
        jpeg_start_compress(&info_, TRUE);
        jpeg_write_scanlines(&info_, nullptr, 0);
    }

    JumpingErrors errors_;
    jpeg_compress_struct info_{};
    VectorDestination destination_;
    std::vector<JSAMPROW> rowPointers_;
};

}  // namespace

JpegStripStream::JpegStripStream(unsigned workers, Output output,
                                 std::chrono::milliseconds stripPause)
    : workers_(std::max(1u, workers)), output_(std::move(output)), stripPause_(stripPause) {}

JpegStripStream::~JpegStripStream() = default;

void JpegStripStream::beginPage(const JpegPageFormat& format) {
    if (underWay_) {
        abandonPage();
    }
    std::vector<std::uint8_t> header;
    mcuRows_ = JpegCoder().header(format, header);
    format_ = format;
    rowBytes_ = static_cast<std::size_t>(format.width) * (format.colour ? 3 : 1);
    const std::size_t mcuRowBytes = rowBytes_ * static_cast<std::size_t>(mcuRows_);
    rowsPerStrip_ = mcuRows_ * static_cast<std::int32_t>(std::max<std::size_t>(
                                   1, (kStripBytes + mcuRowBytes / 2) / mcuRowBytes));
    rows_ = 0;
    stripFirstRow_ = 0;
    if (!pipeline_) {
        const JpegPageFormat* page = &format_;
        // One strip waiting beyond those being encoded keeps every worker busy: a colour MCU
        // row at 600 dpi is 227 KB, so each more would cost the page that much memory.
        pipeline_ = std::make_unique<StripPipeline>(
            workers_,
            [page] {
                return [page, coder = std::make_shared<JpegCoder>()](
                           std::uint32_t firstMcuRow, const std::vector<std::uint8_t>& raw,
                           std::vector<std::uint8_t>& encoded) {
                    coder->strip(*page, firstMcuRow, raw, encoded);
                };
            },
            workers_ + 1);
    }
    strip_ = pipeline_->emptyBuffer();
    underWay_ = true;
    output_(header.data(), header.size());
}

void JpegStripStream::writeRow(const std::uint8_t* row) {
    if (!underWay_) {
        throw std::runtime_error("No JPEG page is under way");
    }
    if (rows_ == format_.height) {
        return;
    }
    if (strip_.empty()) {
        stripStarted_ = std::chrono::steady_clock::now();
    }
    strip_.insert(strip_.end(), row, row + rowBytes_);
    ++rows_;
    const std::int32_t inStrip = rows_ - stripFirstRow_;
    if (rows_ == format_.height || inStrip == rowsPerStrip_ ||
        (inStrip % mcuRows_ == 0 &&
         std::chrono::steady_clock::now() - stripStarted_ >= stripPause_)) {
        submitStrip();
    } else if (inStrip % mcuRows_ == 0) {
        try {
            pipeline_->writeEncoded(writer());
        } catch (...) {
            underWay_ = false;
            throw;
        }
    }
}

void JpegStripStream::submitStrip() {
    const auto firstMcuRow = static_cast<std::uint32_t>(stripFirstRow_ / mcuRows_);
    stripFirstRow_ = rows_;
    try {
        pipeline_->submit(firstMcuRow, std::move(strip_), writer());
    } catch (...) {
        underWay_ = false;
        throw;
    }
    strip_ = pipeline_->emptyBuffer();
}

StripPipeline::StripWriter JpegStripStream::writer() {
    return [this](std::uint32_t firstMcuRow, const std::vector<std::uint8_t>& encoded) {
        if (firstMcuRow > 0) {
            const std::uint8_t restart[] = {
                kMarker, static_cast<std::uint8_t>(kFirstRestart + (firstMcuRow - 1) % 8)};
            output_(restart, sizeof restart);
        }
        output_(encoded.data(), encoded.size());
    };
}

void JpegStripStream::endPage() {
    if (!underWay_) {
        throw std::runtime_error("No JPEG page is under way");
    }
    if (rows_ < format_.height) {
        abandonPage();
        throw std::runtime_error("A JPEG page ended after " + std::to_string(rows_) + " of " +
                                 std::to_string(format_.height) + " rows");
    }
    underWay_ = false;
    pipeline_->finish(writer());
    output_(kEndOfImage, sizeof kEndOfImage);
}

void JpegStripStream::abandonPage() {
    underWay_ = false;
    if (pipeline_) {
        pipeline_->drop();
    }
    strip_.clear();
}

}  // namespace norvane::server
