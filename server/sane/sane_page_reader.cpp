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

}  // namespace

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
    const std::size_t lineBytes = static_cast<std::size_t>(parameters.bytes_per_line);
    std::vector<std::uint8_t> line(lineBytes);
    std::size_t lineFilled = 0;
    l_int32 rows = 0;

    for (;;) {
        SANE_Int length = 0;
        const SANE_Status read =
            sane_read(handle, chunk.data(), static_cast<SANE_Int>(chunk.size()), &length);
        if (read == SANE_STATUS_EOF) {
            break;
        }
        if (read != SANE_STATUS_GOOD) {
            return {nullptr, read};
        }
        std::size_t offset = 0;
        while (offset < static_cast<std::size_t>(length)) {
            const std::size_t take =
                std::min(lineBytes - lineFilled, static_cast<std::size_t>(length) - offset);
            std::memcpy(line.data() + lineFilled, chunk.data() + offset, take);
            lineFilled += take;
            offset += take;
            if (lineFilled < lineBytes) {
                continue;
            }
            lineFilled = 0;
            if (rows == pixGetHeight(image.get())) {
                if (heightKnown) {
                    continue;  // more lines than announced: the page ends where it said
                }
                image = grown(image.get());
                if (!image) {
                    return {nullptr, SANE_STATUS_NO_MEM};
                }
            }
            filler.fill(pixGetData(image.get()) + rows * pixGetWpl(image.get()), line.data());
            ++rows;
        }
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
