/*
 * Keeps pages in images_ under numeric handles and turns them into files. Cropping, blank tests
 * and writing look a handle up through image(), where an unknown one yields null. The file
 * settings gather in fileSettings_, which is handed over when an image is written or a document is
 * opened. A document lives in multipage_ from beginMultipageFile to endMultipageFile and takes
 * pages from addPage or from acquisition in between. Exceptions caught here go to reportError_ and
 * become a failed result.
 */
#include <cmath>
#include <exception>

#include "server/imaging/blank_rule.h"
#include "server/imaging/crop.h"
#include "server/imaging/image_format.h"
#include "server/sane/sane_scanner.h"

// The scanner layer's images and image files: pages kept in memory, cropped, tested for
// blankness and written, and multipage documents.

namespace norvane::server {

// Images.

PIX* SaneScanner::image(ImageHandle handle) const {
    const auto found = images_.find(handle);
    return found == images_.end() ? nullptr : found->second.get();
}

ImageHandle SaneScanner::keep(PixPtr pix) {
    if (!pix) {
        return kNoImage;
    }
    // The counter only goes up, so a released handle is not given to a later image.
    images_.emplace(++lastHandle_, std::move(pix));
    return lastHandle_;
}

void SaneScanner::setImageResolution(ImageHandle handle, double horizontal, double vertical) {
    if (PIX* pix = image(handle)) {
        pixSetResolution(pix, static_cast<l_int32>(std::lround(horizontal)),
                         static_cast<l_int32>(std::lround(vertical)));
    }
}

ImageHandle SaneScanner::cropImage(ImageHandle handle, std::int32_t left, std::int32_t top,
                                   std::int32_t width, std::int32_t height) {
    // The crop becomes an image of its own; the source stays under its handle until released. The
    // server:: prefix is needed because the member of the same name hides the free function.
    return keep(server::cropImage(image(handle), left, top, width, height));
}

void SaneScanner::releaseImage(ImageHandle handle) {
    images_.erase(handle);
}

bool SaneScanner::isBlank(ImageHandle handle, double) {
    PIX* pix = image(handle);
    // The caller's threshold is not used: judgeBlank decides by itself. An unknown handle counts
    // as not blank.
    return pix != nullptr && judgeBlank(pix).blank;
}

// Image files.

void SaneScanner::setSaveQuality(std::int32_t quality) {
    fileSettings_.jpegQuality = quality;
}

void SaneScanner::setPixelTypeCompression(std::int32_t pixelType, std::int32_t tiffCompression) {
    fileSettings_.setTiffCompression(pixelType, tiffCompression);
}

bool SaneScanner::writeBitmapFile(ImageHandle handle, const std::filesystem::path& path) {
    return writeFile(handle, path, true);
}

bool SaneScanner::writeImageFile(ImageHandle handle, const std::filesystem::path& path) {
    return writeFile(handle, path, false);
}

bool SaneScanner::writeFile(ImageHandle handle, const std::filesystem::path& path, bool bitmap) {
    PIX* pix = image(handle);
    const auto format = bitmap ? std::optional(ImageFormat::Bmp) : imageFormatOf(path);
    // The removal below is inside the try because it throws on failure; a path with nothing at it
    // is no failure.
    try {
        if (pix == nullptr || !format) {
            // Whatever an earlier job left at the path must not pass for this image.
            std::filesystem::remove(path);
            return false;
        }
        writeImage(pix, path, *format, fileSettings_);
        return true;
    } catch (const std::exception& error) {
        reportError_(error.what());
        return false;
    }
}

void SaneScanner::setPageStage(std::shared_ptr<const PageStage> stage) {
    fileSettings_.pageStage = std::move(stage);
}

bool SaneScanner::beginMultipageFile(const std::filesystem::path& path) {
    // The previous document is dropped first, so after a failure below multipage_ is null and
    // addPage refuses pages.
    multipage_.reset();
    const auto format = imageFormatOf(path);
    if (!format || !holdsDocuments(*format)) {
        reportError_("A multipage file is PDF or TIFF, not " + path.string());
        return false;
    }
    try {
        multipage_ = std::make_unique<ImageFile>(path, *format, fileSettings_);
        return true;
    } catch (const std::exception& error) {
        reportError_(error.what());
        return false;
    }
}

DocumentPage SaneScanner::documentPage(PageOutcome outcome) const {
    switch (outcome) {
        case PageOutcome::kAdded:
            // The caller must have multipage_ open here. kDocumentFull still means that this page
            // was added.
            return multipage_->full() ? DocumentPage::kDocumentFull : DocumentPage::kAdded;
        case PageOutcome::kLeftOut:
            return DocumentPage::kLeftOut;
        case PageOutcome::kNoPage:
            return DocumentPage::kNoPage;
        case PageOutcome::kFileFailed:
            break;
    }
    return DocumentPage::kFailed;
}

DocumentPage SaneScanner::addPage(ImageHandle handle) {
    PIX* pix = image(handle);
    if (!multipage_ || pix == nullptr) {
        return DocumentPage::kFailed;
    }
    const EncodedPage page = encodeImage(*multipage_, pix);
    if (page.outcome == PageOutcome::kFileFailed) {
        reportError_(page.failure);
    }
    return documentPage(page.outcome);
}

bool SaneScanner::endMultipageFile() {
    if (!multipage_) {
        return false;
    }
    // The document leaves multipage_ before finish() can throw, so a failed one is gone too and a
    // second call returns false.
    std::unique_ptr<ImageFile> document = std::move(multipage_);
    try {
        document->finish();
        return true;
    } catch (const std::exception& error) {
        reportError_(error.what());
        return false;
    }
}

}  // namespace norvane::server
