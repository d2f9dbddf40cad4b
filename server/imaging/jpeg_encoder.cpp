#include "server/imaging/jpeg_encoder.h"

// libjpeg's header needs the standard types declared before it.
#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "server/imaging/jpeg_errors.h"
#include "server/imaging/large_write_file.h"

namespace norvane::server {

struct JpegEncoder::Encoder {
    JumpingErrors errors;
    jpeg_compress_struct info{};
    std::unique_ptr<LargeWriteFile> file;
    std::string name;
    std::int32_t quality;
    std::optional<RowConverter> toInput;

    Encoder(const std::filesystem::path& path, std::int32_t jpegQuality)
        : name(path.string()), quality(jpegQuality) {}

    template <typename Calls>
    bool guarded(Calls calls) {
        return guardedJpegCalls(errors, calls);
    }

    void require(bool done, const char* what) const {
        if (!done) {
            throw std::runtime_error(std::string(what) + " " + name);
        }
    }
};

JpegEncoder::JpegEncoder(const std::filesystem::path& path, std::int32_t quality)
    : encoder_(std::make_unique<Encoder>(path, quality)) {
    Encoder& e = *encoder_;
    e.file = std::make_unique<LargeWriteFile>(path);
    e.info.err = jpeg_std_error(&e.errors.manager);
    e.errors.manager.error_exit = jumpBack;
    jpeg_create_compress(&e.info);
}

JpegEncoder::~JpegEncoder() {
    jpeg_destroy_compress(&encoder_->info);
}

void JpegEncoder::beginPage(const PageLayout& layout) {
    Encoder& e = *encoder_;
    const bool colour = layout.kind == RowKind::Rgb24;
    e.toInput.emplace(layout.kind, colour ? RowKind::Rgb24 : RowKind::Gray8, layout.width);
    e.require(e.guarded([&] {
        jpeg_stdio_dest(&e.info, e.file->get());
        e.info.image_width = static_cast<JDIMENSION>(layout.width);
        e.info.image_height = static_cast<JDIMENSION>(layout.height);
        e.info.input_components = colour ? 3 : 1;
        e.info.in_color_space = colour ? JCS_RGB : JCS_GRAYSCALE;
        jpeg_set_defaults(&e.info);
        jpeg_set_quality(&e.info, e.quality, TRUE);
        if (layout.dpi > 0) {
            e.info.density_unit = 1;  // dots per inch
            e.info.X_density = static_cast<UINT16>(layout.dpi);
            e.info.Y_density = static_cast<UINT16>(layout.dpi);
        }
        jpeg_start_compress(&e.info, TRUE);
    }),
              "Cannot start the JPEG file");
}

void JpegEncoder::writeRow(const std::uint8_t* row) {
    Encoder& e = *encoder_;
    auto* input = const_cast<JSAMPLE*>(e.toInput->convert(row));
    e.require(e.guarded([&] { jpeg_write_scanlines(&e.info, &input, 1); }),
              "Cannot write a row of");
    e.file->flushIfDue();
}

void JpegEncoder::endPage() {
    Encoder& e = *encoder_;
    e.require(e.guarded([&] { jpeg_finish_compress(&e.info); }), "Cannot complete");
}

void JpegEncoder::finish() {
    encoder_->require(encoder_->file->close(), "Cannot write");
}

}  // namespace norvane::server
