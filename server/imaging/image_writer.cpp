#include "server/imaging/image_writer.h"

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "common/private_file.h"
#include "server/imaging/document_file.h"

namespace norvane::server {

namespace {

// Leptonica's GIF writer changes a 1-bit image in place, and fails on a colour page of one
// single colour (its colour table would have one entry, and GIF needs at least two): it gets a
// copy, colour pages with their colour table made here.
PixPtr gifReady(PIX* pix) {
    if (pixGetDepth(pix) != 32) {
        return PixPtr(pixCopy(nullptr, pix));
    }
    PixPtr mapped(pixConvertRGBToColormap(pix, 1));
    PIXCMAP* colours = mapped ? pixGetColormap(mapped.get()) : nullptr;
    if (colours != nullptr && pixcmapGetCount(colours) < 2) {
        pixcmapAddColor(colours, 255, 255, 255);
    }
    return mapped;
}

// Leptonica's single-file formats, written straight to the private file's stream.
bool writeToStream(std::FILE* file, PIX* pix, ImageFormat format,
                   const ImageFileSettings& settings) {
    switch (format) {
        case ImageFormat::Bmp:
            return pixWriteStreamBmp(file, pix) == 0;
        case ImageFormat::Gif: {
            PixPtr ready = gifReady(pix);
            return ready && pixWriteStreamGif(file, ready.get()) == 0;
        }
        case ImageFormat::Jpeg:
            return pixWriteStreamJpeg(file, pix, settings.effectiveJpegQuality(), 0) == 0;
        case ImageFormat::Png:
            return pixWriteStreamPng(file, pix, 0.0f) == 0;
        case ImageFormat::Pdf:
        case ImageFormat::Tiff:
            break;
    }
    return false;
}

void writeUnremoved(PIX* pix, const std::filesystem::path& path, ImageFormat format,
                    const ImageFileSettings& settings) {
    if (format == ImageFormat::Tiff || format == ImageFormat::Pdf) {
        std::unique_ptr<DocumentFile> document = createDocumentFile(path, format, settings);
        document->addPage(pix);
        document->end();
        return;
    }
    UniqueFile file = createPrivateFile(path);
    const bool written = writeToStream(file.get(), pix, format, settings);
    if (!written || std::fflush(file.get()) != 0 || std::ferror(file.get()) != 0) {
        throw std::runtime_error("Cannot write the image file " + path.string());
    }
}

}  // namespace

void writeImage(PIX* pix, const std::filesystem::path& path, ImageFormat format,
                const ImageFileSettings& settings) {
    if (pix == nullptr) {
        throw std::runtime_error("No image to write to " + path.string());
    }
    try {
        writeUnremoved(pix, path, format, settings);
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        throw;
    }
}

}  // namespace norvane::server
