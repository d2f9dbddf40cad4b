/*
 * Reads the page that sane_start has begun on a device, either whole into a Leptonica image
 * (readPage) or row by row into a sink (readRows). In readPage the frame's parameters choose
 * between one pass and three colour bands; forEachLine then cuts the device's reads into lines,
 * and SaneLineDecoder turns them into rows to be stored. streamableLayout tells beforehand whether
 * a frame suits readRows. A read that fails or is cancelled gives a null image and its status,
 * never part of a page.
 */
#include "server/sane/sane_page_reader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <new>

#include "server/imaging/pix_rows.h"
#include "server/sane/device_row_stream.h"
#include "server/sane/frame_lines.h"
#include "server/sane/sane_line_decoder.h"

namespace norvane::server {

namespace {

// Puts one decoded row into a row of the image. 1- and 8-bit rows are copied in SANE's byte
// order, which is Leptonica's only on big-endian machines; the whole image is swapped once at
// the end where needed.
void putRow(l_uint32* imageRow, const std::uint8_t* row, RowKind kind, l_int32 width) {
    if (kind != RowKind::Rgb24) {
        std::memcpy(imageRow, row, PageLayout::rowBytesFor(kind, width));
        return;
    }
    // Pixels are composed as whole words in the machine's own order, so RGB images must stay out
    // of the byte swap at the end.
    for (l_int32 x = 0; x < width; ++x) {
        composeRGBPixel(row[3 * x], row[3 * x + 1], row[3 * x + 2], imageRow + x);
    }
}

// A taller image holding the rows of `pix` filled so far, for devices that do not know the page
// height in advance.
PixPtr grown(PIX* pix) {
    const l_int32 height = pixGetHeight(pix);
    PixPtr taller(pixCreate(pixGetWidth(pix), height * 2, pixGetDepth(pix)));
    if (taller) {
        // Width and depth are unchanged, so rows have the same length in both images and can be
        // copied as one block, at 4 bytes a word.
        std::memcpy(pixGetData(taller.get()), pixGetData(pix),
                    static_cast<std::size_t>(pixGetWpl(pix)) * 4 * height);
    }
    return taller;
}

// A page in one frame of gray or RGB pixels.
PageRead readSinglePass(SANE_Handle handle, std::vector<SANE_Byte>& chunk,
                        const SANE_Parameters& parameters, SaneLineDecoder decoder,
                        const std::atomic<bool>* cancelled) {
    const RowKind kind = decoder.kind();
    const bool heightKnown = parameters.lines > 0;
    // With no height announced, the image starts at 1024 rows and doubles as needed: 2048, 4096
    // and so on.
    PixPtr image(
        pixCreate(decoder.width(), heightKnown ? parameters.lines : 1024, pixDepthFor(kind)));
    if (!image) {
        return {nullptr, SANE_STATUS_NO_MEM};
    }
    l_int32 rows = 0;
    bool outOfMemory = false;
    const SANE_Status read = forEachLine(
        frameReadOf(handle, cancelled), chunk, decoder.lineBytes(), [&](const std::uint8_t* line) {
            // After a failed allocation `image` is null and must not be touched. The rest of the
            // frame is still read and discarded, so the device reaches its end of frame.
            if (outOfMemory) {
                return true;
            }
            if (rows == pixGetHeight(image.get())) {
                if (heightKnown) {
                    return true;  // more lines than announced: the page ends where it said
                }
                // The old image is released only once grown has returned, after its rows have been
                // copied.
                image = grown(image.get());
                if (!image) {
                    outOfMemory = true;
                    return true;
                }
            }
            putRow(pixGetData(image.get()) + rows * pixGetWpl(image.get()), decoder.decode(line),
                   kind, decoder.width());
            ++rows;
            return true;
        });
    if (read != SANE_STATUS_GOOD) {
        return {nullptr, read};
    }
    // Must come before the image is used below, as it is null in this case.
    if (outOfMemory) {
        return {nullptr, SANE_STATUS_NO_MEM};
    }
    if (rows == 0) {
        return {nullptr, SANE_STATUS_IO_ERROR};
    }
    // Cuts off rows that were never filled: a page announced with 100 lines that sent 80 becomes
    // 80 high.
    pixSetHeight(image.get(), rows);
    if (kind != RowKind::Rgb24) {
        pixEndianByteSwap(image.get());
    }
    // A row's last byte can hold bits beyond the width (6 of them at width 10), which are cleared
    // here. This follows the swap because Leptonica finds the pad bits in native word order.
    if (kind == RowKind::Bit1) {
        pixSetPadBits(image.get(), 0);
    }
    return {std::move(image), SANE_STATUS_GOOD};
}

// Anything but red or green counts as blue, so isColourBand must be checked first.
int bandIndex(SANE_Frame format) {
    return format == SANE_FRAME_RED ? 0 : format == SANE_FRAME_GREEN ? 1 : 2;
}

// A colour page in three frames, one band each, in whatever order the device sends them: each
// frame after the first is begun with sane_start, and the frame marked last ends the page. The
// bands are held until the last one has come, then woven into RGB pixels.
PageRead readColourBands(SANE_Handle handle, std::vector<SANE_Byte>& chunk,
                         SANE_Parameters parameters, const std::atomic<bool>* cancelled) {
    const std::int32_t width = parameters.pixels_per_line;
    std::array<std::vector<std::uint8_t>, 3> bands;
    std::array<bool, 3> seen{};
    for (int frame = 0;; ++frame) {
        if (frame > 0) {
            SANE_Status status = sane_start(handle);
            if (status == SANE_STATUS_GOOD) {
                status = sane_get_parameters(handle, &parameters);
            }
            if (status != SANE_STATUS_GOOD) {
                return {nullptr, status};
            }
        }
        // Built anew for each frame, since depth and line length come from that frame's own
        // parameters. The test below refuses a fourth frame, a repeated band or a changed width;
        // its order matters, as bandIndex is valid only after isColourBand.
        std::optional<SaneLineDecoder> decoder = SaneLineDecoder::forFrame(parameters);
        if (frame > 2 || !decoder || !isColourBand(parameters.format) ||
            decoder->width() != width || seen[bandIndex(parameters.format)]) {
            return {nullptr, SANE_STATUS_UNSUPPORTED};
        }
        const int band = bandIndex(parameters.format);
        seen[band] = true;
        std::vector<std::uint8_t>& samples = bands[band];
        // A band is one byte a pixel, so the announced height limits it to lines * width samples;
        // further lines are read but not kept. Without a height there is no such limit.
        const std::size_t most = parameters.lines > 0
                                     ? static_cast<std::size_t>(parameters.lines) * width
                                     : samples.max_size();
        const SANE_Status read =
            forEachLine(frameReadOf(handle, cancelled), chunk, decoder->lineBytes(),
                        [&](const std::uint8_t* line) {
                            if (samples.size() < most) {
                                const std::uint8_t* row = decoder->decode(line);
                                samples.insert(samples.end(), row, row + width);
                            }
                            return true;
                        });
        if (read != SANE_STATUS_GOOD) {
            return {nullptr, read};
        }
        if (parameters.last_frame) {
            break;
        }
    }
    if (!seen[0] || !seen[1] || !seen[2]) {
        return {nullptr, SANE_STATUS_UNSUPPORTED};  // the last frame came before every band
    }
    // The shortest band sets the height, so that every pixel has all three colours: bands of 300,
    // 300 and 298 rows give 298. The width is above zero because forFrame refuses any other.
    const std::size_t rows = std::min({bands[0].size(), bands[1].size(), bands[2].size()}) / width;
    if (rows == 0) {
        return {nullptr, SANE_STATUS_IO_ERROR};
    }
    PixPtr image(pixCreate(width, static_cast<l_int32>(rows), 32));
    if (!image) {
        return {nullptr, SANE_STATUS_NO_MEM};
    }
    l_uint32* pixels = pixGetData(image.get());
    const l_int32 wpl = pixGetWpl(image.get());
    for (std::size_t y = 0; y < rows; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            const std::size_t at = y * width + x;
            composeRGBPixel(bands[0][at], bands[1][at], bands[2][at], pixels + y * wpl + x);
        }
    }
    return {std::move(image), SANE_STATUS_GOOD};
}

}  // namespace

// A sink needs the page's size before its first row, and rows in their final form. That rules out
// an unknown height and colour bands, which are complete only after the third frame.
std::optional<PageLayout> streamableLayout(const SANE_Parameters& parameters) {
    const std::optional<SaneLineDecoder> decoder = SaneLineDecoder::forFrame(parameters);
    if (!decoder || !parameters.last_frame || isColourBand(parameters.format) ||
        parameters.lines <= 0) {
        return std::nullopt;
    }
    PageLayout layout;
    layout.width = decoder->width();
    layout.height = parameters.lines;
    layout.kind = decoder->kind();
    return layout;
}

SANE_Status readRows(SANE_Handle handle, std::vector<SANE_Byte>& chunk,
                     const SANE_Parameters& parameters, const PageLayout& layout, RowSink& sink,
                     const std::atomic<bool>* cancelled) {
    // `parameters` should be those `layout` was made from, since the decoder's row form and width
    // come from them.
    std::optional<SaneLineDecoder> decoder = SaneLineDecoder::forFrame(parameters);
    if (!decoder) {
        return SANE_STATUS_UNSUPPORTED;
    }
    return streamRows(frameReadOf(handle, cancelled), chunk, std::move(*decoder), layout, sink);
}

PageRead readPage(SANE_Handle handle, std::vector<SANE_Byte>& chunk,
                  const std::atomic<bool>* cancelled) {
    SANE_Parameters parameters{};
    const SANE_Status status = sane_get_parameters(handle, &parameters);
    if (status != SANE_STATUS_GOOD) {
        return {nullptr, status};
    }
    // For colour bands this only checks the first frame early; readColourBands makes its own
    // decoders.
    std::optional<SaneLineDecoder> decoder = SaneLineDecoder::forFrame(parameters);
    if (!decoder) {
        return {nullptr, SANE_STATUS_UNSUPPORTED};
    }
    // The band buffers grow with the page and may exhaust memory; the exception becomes a status
    // like other failures.
    try {
        if (isColourBand(parameters.format)) {
            return readColourBands(handle, chunk, parameters, cancelled);
        }
        // Gray or RGB pixels with more frames to come match neither way of reading a page.
        if (!parameters.last_frame) {
            return {nullptr, SANE_STATUS_UNSUPPORTED};
        }
        return readSinglePass(handle, chunk, parameters, std::move(*decoder), cancelled);
    } catch (const std::bad_alloc&) {
        return {nullptr, SANE_STATUS_NO_MEM};
    }
}

}  // namespace norvane::server
