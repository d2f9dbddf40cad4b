#include "server/sane/sane_page_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace norvane::server {

namespace {

// How one line of SANE data becomes one row of the image.
class RowFiller {
  public:
    explicit RowFiller(const SANE_Parameters& parameters)
        : width_(parameters.pixels_per_line),
          colour_(parameters.format == SANE_FRAME_RGB),
          sampleDepth_(parameters.depth) {}

    l_int32 imageDepth() const {
        if (colour_) {
            return 32;
        }
        return sampleDepth_ == 1 ? 1 : 8;
    }

    // 1- and 8-bit rows are filled in SANE's byte order, which is Leptonica's only on big-endian
    // machines; the whole image is swapped once at the end where needed.
    bool needsByteSwap() const { return !colour_; }

    void fill(l_uint32* row, const std::uint8_t* line) const {
        auto* bytes = reinterpret_cast<std::uint8_t*>(row);
        if (!colour_ && sampleDepth_ == 1) {
            std::memcpy(bytes, line, static_cast<std::size_t>((width_ + 7) / 8));
        } else if (!colour_ && sampleDepth_ == 8) {
            std::memcpy(bytes, line, static_cast<std::size_t>(width_));
        } else if (!colour_) {
            for (l_int32 x = 0; x < width_; ++x) {
                bytes[x] = highByte(line + 2 * x);
            }
        } else if (sampleDepth_ == 8) {
            for (l_int32 x = 0; x < width_; ++x) {
                const std::uint8_t* pixel = line + 3 * x;
                composeRGBPixel(pixel[0], pixel[1], pixel[2], row + x);
            }
        } else {
            for (l_int32 x = 0; x < width_; ++x) {
                const std::uint8_t* pixel = line + 6 * x;
                composeRGBPixel(highByte(pixel), highByte(pixel + 2), highByte(pixel + 4), row + x);
            }
        }
    }

  private:
    // 16-bit samples come in the machine's byte order.
    static std::uint8_t highByte(const std::uint8_t* sample) {
        std::uint16_t value;
        std::memcpy(&value, sample, sizeof value);
        return static_cast<std::uint8_t>(value >> 8);
    }

    l_int32 width_;
    bool colour_;
    SANE_Int sampleDepth_;
};

bool readable(const SANE_Parameters& parameters) {
    if (!parameters.last_frame || parameters.pixels_per_line <= 0) {
        return false;
    }
    const SANE_Int depth = parameters.depth;
    const int samples = parameters.format == SANE_FRAME_RGB ? 3 : 1;
    if (parameters.format == SANE_FRAME_GRAY) {
        if (depth != 1 && depth != 8 && depth != 16) {
            return false;
        }
    } else if (parameters.format != SANE_FRAME_RGB || (depth != 8 && depth != 16)) {
        return false;
    }
    const long needed = (static_cast<long>(parameters.pixels_per_line) * samples * depth + 7) / 8;
    return parameters.bytes_per_line >= needed;
}

// A taller image holding the rows of `pix` filled so far, for devices that do not know the page
// height in advance.
PixPtr grown(PIX* pix) {
    const l_int32 height = pixGetHeight(pix);
    PixPtr taller(pixCreate(pixGetWidth(pix), height * 2, pixGetDepth(pix)));
    if (taller) {
        std::memcpy(pixGetData(taller.get()), pixGetData(pix),
                    static_cast<std::size_t>(pixGetWpl(pix)) * 4 * height);
    }
    return taller;
}

// Reads the frame chunk by chunk and hands each complete line to `line`; SANE_STATUS_EOF ends it
// as SANE_STATUS_GOOD.
template <typename LineHandler>
SANE_Status forEachLine(SANE_Handle handle, std::vector<SANE_Byte>& chunk, std::size_t lineBytes,
                        LineHandler line) {
    std::vector<std::uint8_t> pending(lineBytes);
    std::size_t filled = 0;
    for (;;) {
        SANE_Int length = 0;
        const SANE_Status read =
            sane_read(handle, chunk.data(), static_cast<SANE_Int>(chunk.size()), &length);
        if (read == SANE_STATUS_EOF) {
            return SANE_STATUS_GOOD;
        }
        if (read != SANE_STATUS_GOOD) {
            return read;
        }
        std::size_t offset = 0;
        const auto available = static_cast<std::size_t>(length);
        while (offset < available) {
            if (filled == 0 && available - offset >= lineBytes) {
                // Whole lines within the chunk go on without a copy.
                line(chunk.data() + offset);
                offset += lineBytes;
                continue;
            }
            const std::size_t take = std::min(lineBytes - filled, available - offset);
            std::memcpy(pending.data() + filled, chunk.data() + offset, take);
            filled += take;
            offset += take;
            if (filled == lineBytes) {
                filled = 0;
                line(pending.data());
            }
        }
    }
}

// 16-bit samples (in the machine's byte order) cut to their high byte.
void cutTo8Bits(const std::uint8_t* line, std::size_t samples, std::uint8_t* row) {
    for (std::size_t i = 0; i < samples; ++i) {
        std::uint16_t value;
        std::memcpy(&value, line + 2 * i, sizeof value);
        row[i] = static_cast<std::uint8_t>(value >> 8);
    }
}

}  // namespace

std::optional<PageLayout> streamableLayout(const SANE_Parameters& parameters) {
    if (!readable(parameters) || parameters.lines <= 0) {
        return std::nullopt;
    }
    PageLayout layout;
    layout.width = parameters.pixels_per_line;
    layout.height = parameters.lines;
    if (parameters.format == SANE_FRAME_RGB) {
        layout.kind = RowKind::Rgb24;
    } else {
        layout.kind = parameters.depth == 1 ? RowKind::Bit1 : RowKind::Gray8;
    }
    return layout;
}

SANE_Status readRows(SANE_Handle handle, std::vector<SANE_Byte>& chunk,
                     const SANE_Parameters& parameters, const PageLayout& layout, RowSink& sink) {
    const bool wide = parameters.depth == 16;
    const std::size_t samples =
        static_cast<std::size_t>(layout.width) * (layout.kind == RowKind::Rgb24 ? 3 : 1);
    std::vector<std::uint8_t> narrowed(wide ? samples : 0);
    std::int32_t rows = 0;
    const SANE_Status status =
        forEachLine(handle, chunk, static_cast<std::size_t>(parameters.bytes_per_line),
                    [&](const std::uint8_t* line) {
                        if (rows == layout.height) {
                            return;  // more lines than announced: the page ends where it said
                        }
                        if (wide) {
                            cutTo8Bits(line, samples, narrowed.data());
                            line = narrowed.data();
                        }
                        sink.writeRow(line);
                        ++rows;
                    });
    if (status != SANE_STATUS_GOOD) {
        return status;
    }
    if (rows == 0) {
        return SANE_STATUS_IO_ERROR;
    }
    const std::vector<std::uint8_t> white(layout.rowBytes(),
                                          layout.kind == RowKind::Bit1 ? 0x00 : 0xFF);
    for (; rows < layout.height; ++rows) {
        sink.writeRow(white.data());
    }
    return SANE_STATUS_GOOD;
}

PageRead readPage(SANE_Handle handle, std::vector<SANE_Byte>& chunk) {
    SANE_Parameters parameters{};
    const SANE_Status status = sane_get_parameters(handle, &parameters);
    if (status != SANE_STATUS_GOOD) {
        return {nullptr, status};
    }
    if (!readable(parameters)) {
        return {nullptr, SANE_STATUS_UNSUPPORTED};
    }
    const RowFiller filler(parameters);
    const bool heightKnown = parameters.lines > 0;
    PixPtr image(pixCreate(parameters.pixels_per_line, heightKnown ? parameters.lines : 1024,
                           filler.imageDepth()));
    if (!image) {
        return {nullptr, SANE_STATUS_NO_MEM};
    }
    l_int32 rows = 0;
    bool outOfMemory = false;
    const SANE_Status read =
        forEachLine(handle, chunk, static_cast<std::size_t>(parameters.bytes_per_line),
                    [&](const std::uint8_t* line) {
                        if (outOfMemory) {
                            return;
                        }
                        if (rows == pixGetHeight(image.get())) {
                            if (heightKnown) {
                                return;  // more lines than announced: the page ends where it said
                            }
                            image = grown(image.get());
                            if (!image) {
                                outOfMemory = true;
                                return;
                            }
                        }
                        filler.fill(pixGetData(image.get()) + rows * pixGetWpl(image.get()), line);
                        ++rows;
                    });
    if (read != SANE_STATUS_GOOD) {
        return {nullptr, read};
    }
    if (outOfMemory) {
        return {nullptr, SANE_STATUS_NO_MEM};
    }
    if (rows == 0) {
        return {nullptr, SANE_STATUS_IO_ERROR};
    }
    pixSetHeight(image.get(), rows);
    if (filler.needsByteSwap()) {
        pixEndianByteSwap(image.get());
    }
    if (filler.imageDepth() == 1) {
        pixSetPadBits(image.get(), 0);
    }
    return {std::move(image), SANE_STATUS_GOOD};
}

}  // namespace norvane::server
