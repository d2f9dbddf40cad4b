/*
 * Passes pages on to an encoder, counts them, and removes the file unless finish succeeds.
 * encoder_ carries the state: while it is set the file is unfinished, and once it is null open()
 * throws.
 */
#include "server/imaging/image_file.h"

#include <stdexcept>
#include <system_error>

namespace norvane::server {

namespace {

void removeFile(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

// Needed because a constructor that throws gets no destructor call, so ~ImageFile could not remove
// the file.
std::unique_ptr<ImageEncoder> startedEncoder(const std::filesystem::path& path, ImageFormat format,
                                             const ImageFileSettings& settings) {
    try {
        return createImageEncoder(path, format, settings);
    } catch (...) {
        // An encoder may fail after its file was made; the file must not stay behind.
        removeFile(path);
        throw;
    }
}

}  // namespace

ImageFile::ImageFile(const std::filesystem::path& path, ImageFormat format,
                     const ImageFileSettings& settings, DocumentLimits limits)
    : path_(path),
      maxPages_(holdsDocuments(format) ? limits.maxPages : 1),
      encoder_(startedEncoder(path, format, settings)) {}

ImageFile::~ImageFile() {
    if (encoder_) {
        giveUp();
    }
}

void ImageFile::giveUp() {
    // The encoder goes first, so that nothing holds or writes the file when its path is removed.
    encoder_.reset();
    pageUnderWay_ = false;
    removeFile(path_);
}

ImageEncoder& ImageFile::open() const {
    if (!encoder_) {
        throw std::runtime_error("The image file " + path_.string() + " has ended");
    }
    return *encoder_;
}

bool ImageFile::full() const {
    return pages_ >= maxPages_;
}

bool ImageFile::abandonsPagesWithoutTrace() const {
    return encoder_ && encoder_->abandonsPagesWithoutTrace();
}

void ImageFile::beginPage(const PageLayout& layout) {
    ImageEncoder& encoder = open();
    if (full()) {
        throw std::runtime_error("The file " + path_.string() + " takes no further page");
    }
    // Set before the call, so that a page whose start fails still counts as under way and
    // abandonPage deals with it.
    pageUnderWay_ = true;
    encoder.beginPage(layout);
}

void ImageFile::writeRow(const std::uint8_t* row) {
    open().writeRow(row);
}

void ImageFile::endPage() {
    open().endPage();
    // Reached only when the encoder has completed the page; after a throw it stays under way and
    // uncounted.
    pageUnderWay_ = false;
    ++pages_;
}

bool ImageFile::abandonPage() {
    if (!encoder_) {
        return false;
    }
    if (!pageUnderWay_) {
        return true;
    }
    pageUnderWay_ = false;
    try {
        if (encoder_->abandonPage()) {
            return true;
        }
    } catch (const std::runtime_error&) {
        // The page could not be taken back out: the file is lost with it.
    }
    giveUp();
    return false;
}

void ImageFile::finish() {
    // If the encoder cannot take the open page back, this gives the file up and open() below
    // throws.
    abandonPage();
    ImageEncoder& encoder = open();
    try {
        if (pages_ == 0) {
            throw std::runtime_error("No pages for " + path_.string());
        }
        encoder.finish();
        // With encoder_ null the destructor leaves the finished file in place.
        encoder_.reset();
    } catch (...) {
        giveUp();
        throw;
    }
}

}  // namespace norvane::server
