/*
 * Makes the encoder for a format and, where the settings hold a page stage, wraps it in that
 * stage. The format's encoder is made first, and its file with it, so a failure in wrap comes when
 * the file already exists; startedEncoder in image_file.cpp removes it then.
 */
#include "server/imaging/image_encoder.h"

#include <stdexcept>

#include "server/imaging/bmp_encoder.h"
#include "server/imaging/gif_encoder.h"
#include "server/imaging/jpeg_encoder.h"
#include "server/imaging/page_stage.h"
#include "server/imaging/pdf_encoder.h"
#include "server/imaging/png_encoder.h"
#include "server/imaging/tiff_encoder.h"

namespace norvane::server {

namespace {

std::unique_ptr<ImageEncoder> formatEncoder(const std::filesystem::path& path, ImageFormat format,
                                            const ImageFileSettings& settings) {
    switch (format) {
        case ImageFormat::Bmp:
            return std::make_unique<BmpEncoder>(path);
        case ImageFormat::Gif:
            return std::make_unique<GifEncoder>(path);
        case ImageFormat::Jpeg:
            return std::make_unique<JpegEncoder>(path, settings.effectiveJpegQuality());
        case ImageFormat::Pdf:
            return std::make_unique<PdfEncoder>(path, settings.effectiveJpegQuality());
        case ImageFormat::Png:
            return std::make_unique<PngEncoder>(path);
        case ImageFormat::Tiff:
            // TIFF takes the whole settings, because its compression depends on the row kind,
            // which is known only when a page begins.
            return std::make_unique<TiffEncoder>(path, settings);
    }
    // Reached only when format holds a value that is none of the named ones.
    throw std::runtime_error("No image format for " + path.string());
}

}  // namespace

std::unique_ptr<ImageEncoder> createImageEncoder(const std::filesystem::path& path,
                                                 ImageFormat format,
                                                 const ImageFileSettings& settings) {
    std::unique_ptr<ImageEncoder> encoder = formatEncoder(path, format, settings);
    if (settings.pageStage) {
        return settings.pageStage->wrap(std::move(encoder), format);
    }
    return encoder;
}

}  // namespace norvane::server
