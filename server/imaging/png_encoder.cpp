/*
 * Streams the rows of one page through libpng into a file that is written in large blocks. The
 * calls have to come in order: beginPage sends the header, writeRow each row, endPage the closing
 * chunk, and finish closes the file. libpng reports errors by jumping, so its calls run inside
 * guarded, and require turns a false result into an exception naming the file.
 */
#include "server/imaging/png_encoder.h"

#include <png.h>
#include <zlib.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "server/imaging/large_write_file.h"

namespace norvane::server {

namespace {

constexpr int kZlibLevel = Z_BEST_SPEED;
constexpr int kRowFilter = PNG_FILTER_SUB;
constexpr double kMetresPerInch = 0.0254;

}  // namespace

struct PngEncoder::Encoder {
    std::string name;
    std::unique_ptr<LargeWriteFile> file;
    png_structp png = nullptr;
    png_infop info = nullptr;

    explicit Encoder(const std::filesystem::path& path) : name(path.string()) {}

    // Runs before the members go, so libpng is done with the file before it is closed. Null
    // pointers are accepted, as when the constructor throws early.
    ~Encoder() { png_destroy_write_struct(&png, &info); }

    // Runs libpng calls; false when libpng reported an error on the way (it jumps back here).
    // The calls hold nothing that needs destroying.
    template <typename Calls>
    bool guarded(Calls calls) {
        // The jump target belongs to this stack frame, so it is set anew for each batch of calls;
        // one left by a call that has returned must not be jumped to.
        if (setjmp(png_jmpbuf(png)) != 0) {
            return false;
        }
        calls();
        return true;
    }

    void require(bool done, const char* what) const {
        if (!done) {
            throw std::runtime_error(std::string(what) + " " + name);
        }
    }
};

PngEncoder::PngEncoder(const std::filesystem::path& path)
    : encoder_(std::make_unique<Encoder>(path)) {
    Encoder& e = *encoder_;
    e.file = std::make_unique<LargeWriteFile>(path);
    e.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    // `info` stays null when either structure cannot be made, so the one check below covers both.
    e.info = e.png != nullptr ? png_create_info_struct(e.png) : nullptr;
    e.require(e.info != nullptr, "Cannot start the PNG file");
}

PngEncoder::~PngEncoder() = default;

void PngEncoder::beginPage(const PageLayout& layout) {
    Encoder& e = *encoder_;
    const bool bits = layout.kind == RowKind::Bit1;
    e.require(e.guarded([&] {
        png_init_io(e.png, e.file->get());
        png_set_compression_level(e.png, kZlibLevel);
        png_set_filter(e.png, PNG_FILTER_TYPE_BASE, bits ? PNG_FILTER_NONE : kRowFilter);
        png_set_IHDR(e.png, e.info, static_cast<png_uint_32>(layout.width),
                     static_cast<png_uint_32>(layout.height), bits ? 1 : 8,
                     layout.kind == RowKind::Rgb24 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
        // PNG counts pixels per metre: 300 dpi is 11811.02, stored as 11811. An unknown resolution
        // is left out.
        if (layout.dpi > 0) {
            const auto perMetre =
                static_cast<png_uint_32>(std::lround(layout.dpi / kMetresPerInch));
            png_set_pHYs(e.png, e.info, perMetre, perMetre, PNG_RESOLUTION_METER);
        }
        png_write_info(e.png, e.info);
        // A row byte of 0xF0 is stored as 0x0F.
        if (bits) {
            png_set_invert_mono(e.png);  // 1 is black in the rows, white in PNG's gray
        }
    }),
              "Cannot start the PNG file");
    // The header goes to a reader following the file at once, before the device's rows.
    e.file->flushIfDue();
}

void PngEncoder::writeRow(const std::uint8_t* row) {
    Encoder& e = *encoder_;
    e.require(e.guarded([&] { png_write_row(e.png, row); }), "Cannot write a row of");
    e.file->flushIfDue();
}

void PngEncoder::endPage() {
    Encoder& e = *encoder_;
    e.require(e.guarded([&] { png_write_end(e.png, e.info); }), "Cannot complete");
}

void PngEncoder::finish() {
    // Buffered bytes may fail to reach the disk as late as the close, so its result decides
    // whether the file is complete.
    encoder_->require(encoder_->file->close(), "Cannot write");
}

}  // namespace norvane::server
