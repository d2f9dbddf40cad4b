#include "server/imaging/gif_encoder.h"

#include <cstdio>
#include <stdexcept>

#include "server/imaging/pix_rows.h"

namespace norvane::server {

namespace {

// Leptonica's GIF writer fails on a colour page of one single colour (its colour table would
// have one entry, and GIF needs at least two): colour pages get their colour table here.
PixPtr gifReady(PIX* pix) {
    if (pixGetDepth(pix) != 32) {
        return PixPtr(pixClone(pix));
    }
    PixPtr mapped(pixConvertRGBToColormap(pix, 1));
    PIXCMAP* colours = mapped ? pixGetColormap(mapped.get()) : nullptr;
    if (colours != nullptr && pixcmapGetCount(colours) < 2) {
        pixcmapAddColor(colours, 255, 255, 255);
    }
    return mapped;
}

}  // namespace

GifEncoder::GifEncoder(const std::filesystem::path& path)
    : name_(path.string()), file_(createPrivateFile(path)) {}

void GifEncoder::beginPage(const PageLayout& layout) {
    layout_ = layout;
    rows_ = 0;
    page_ = emptyImageFor(layout);
    if (!page_) {
        throw std::runtime_error("No memory for the page of " + name_);
    }
}

void GifEncoder::writeRow(const std::uint8_t* row) {
    if (rows_ < layout_.height) {
        putPixRow(page_.get(), rows_++, row);
    }
}

void GifEncoder::endPage() {
    PixPtr ready = gifReady(page_.get());
    if (!ready || pixWriteStreamGif(file_.get(), ready.get()) != 0) {
        throw std::runtime_error("Cannot write the image file " + name_);
    }
    page_.reset();
}

void GifEncoder::finish() {
    const bool written = std::fflush(file_.get()) == 0 && std::ferror(file_.get()) == 0;
    if (std::fclose(file_.release()) != 0 || !written) {
        throw std::runtime_error("Cannot write the image file " + name_);
    }
}

}  // namespace norvane::server
