#include <cmath>
#include <exception>
#include <system_error>

#include "server/imaging/blank_page.h"
#include "server/imaging/crop.h"
#include "server/imaging/fitted_rows.h"
#include "server/imaging/page_file.h"
#include "server/sane/sane_page_reader.h"
#include "server/sane/sane_scanner.h"

// The scanner layer's acquisition: pages started, read whole or streamed into their files, and
// the feeder's next page started after each.

namespace norvane::server {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;  // what SANE backends hand out per read at most

// Rows to a document and, when the blank test is wanted, to the blank counter as well.
class RowTee : public RowSink {
  public:
    RowTee(RowSink& first, RowSink* second) : first_(first), second_(second) {}
    void writeRow(const std::uint8_t* row) override {
        first_.writeRow(row);
        if (second_ != nullptr) {
            second_->writeRow(row);
        }
    }

  private:
    RowSink& first_;
    RowSink* second_;
};

}  // namespace

// Acquisition.

bool SaneScanner::startPage() {
    if (device_ == nullptr) {
        return false;
    }
    if (!pagePending()) {
        if (feederEmpty_) {
            return false;
        }
        enterState(kStateEnabled);
        const SANE_Status status = sane_start(device_);
        if (status != SANE_STATUS_GOOD) {
            if (status == SANE_STATUS_NO_DOCS) {
                feederEmpty_ = feederSelected();
            } else if (status != SANE_STATUS_CANCELLED) {
                recordError(deviceName_ + ": " + sane_strstatus(status));
            }
            endBatch();
            return false;
        }
    }
    enterState(kStateTransferring);
    if (chunk_.empty()) {
        chunk_.resize(kReadChunk);
    }
    return true;
}

void SaneScanner::pageDone() {
    ++pagesInBatch_;
    if (feederSelected() && (transferCount_ <= 0 || pagesInBatch_ < transferCount_)) {
        startNextFeederPage();
    } else {
        endBatch();
    }
}

ImageHandle SaneScanner::readWholePage(double dpi, bool exactSize) {
    PageRead page = readPage(device_, chunk_);
    if (page.image && exactSize && exactWidth_ > 0 && exactHeight_ > 0) {
        // The same size a streamed page of this file would have had.
        page.image = fitImage(page.image.get(), exactWidth_, exactHeight_);
        page.status = page.image ? SANE_STATUS_GOOD : SANE_STATUS_NO_MEM;
    }
    if (!page.image) {
        recordError(deviceName_ + ": " + sane_strstatus(page.status));
        endBatch();
        return kNoImage;
    }
    if (dpi > 0) {
        const auto whole = static_cast<l_int32>(std::lround(dpi));
        pixSetResolution(page.image.get(), whole, whole);
    }
    pageDone();
    return keep(std::move(page.image));
}

ImageHandle SaneScanner::acquireToMemory() {
    const double dpi = resolution();
    if (!startPage()) {
        return kNoImage;
    }
    return readWholePage(dpi);
}

std::optional<PageLayout> SaneScanner::startedPageLayout(SANE_Parameters& parameters,
                                                         double dpi) const {
    if (sane_get_parameters(device_, &parameters) != SANE_STATUS_GOOD) {
        return std::nullopt;
    }
    std::optional<PageLayout> layout = streamableLayout(parameters);
    if (layout) {
        layout->dpi = static_cast<std::int32_t>(std::lround(dpi));
    }
    return layout;
}

bool SaneScanner::acquireToImageFile(const std::filesystem::path& path) {
    const auto format = imageFormatOf(path);
    if (!format || *format == ImageFormat::Gif) {
        return ScannerAccess::acquireToImageFile(path);
    }
    const double dpi = resolution();
    if (!startPage()) {
        return false;
    }
    SANE_Parameters parameters{};
    const std::optional<PageLayout> layout = startedPageLayout(parameters, dpi);
    if (!layout) {
        // A page of unknown height or in three frames is read whole.
        const ImageHandle image = readWholePage(dpi, true);
        if (image == kNoImage) {
            return false;
        }
        writeImageFile(image, path);
        releaseImage(image);
        return true;
    }
    return streamPage(path, *format, parameters, *layout);
}

SANE_Status SaneScanner::readPageRows(const SANE_Parameters& parameters, const PageLayout& layout,
                                      const PageLayout& fileLayout, RowSink& sink) {
    if (fileLayout.width == layout.width && fileLayout.height == layout.height) {
        return readRows(device_, chunk_, parameters, layout, sink);
    }
    FittedRows fitted(layout, fileLayout, sink);
    const SANE_Status status = readRows(device_, chunk_, parameters, layout, fitted);
    if (status == SANE_STATUS_GOOD) {
        fitted.finish();
    }
    return status;
}

bool SaneScanner::streamPage(const std::filesystem::path& path, ImageFormat format,
                             const SANE_Parameters& parameters, const PageLayout& layout) {
    PageLayout fileLayout = layout;
    if (exactWidth_ > 0 && exactHeight_ > 0) {
        fileLayout.width = exactWidth_;
        fileLayout.height = exactHeight_;
    }
    SANE_Status status = SANE_STATUS_GOOD;
    try {
        std::unique_ptr<PageFile> file = createPageFile(path, format, fileLayout, fileSettings_);
        status = readPageRows(parameters, layout, fileLayout, *file);
        if (status == SANE_STATUS_GOOD) {
            file->finish();
        }
    } catch (const std::exception& error) {
        // The page came but its file failed: the rest of the page is cancelled with the batch.
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        reportError_(error.what());
        endBatch();
        return true;
    }
    if (status != SANE_STATUS_GOOD) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        recordError(deviceName_ + ": " + sane_strstatus(status));
        endBatch();
        return false;
    }
    pageDone();
    return true;
}

DocumentPage SaneScanner::acquireToDocument(std::optional<double> blankThreshold) {
    if (!multipage_ || (blankThreshold && !multipage_->abandonsPagesWithoutTrace())) {
        // A TIFF page tested for blankness is held whole, so that a blank one leaves no bytes.
        return ScannerAccess::acquireToDocument(blankThreshold);
    }
    const double dpi = resolution();
    if (!startPage()) {
        return DocumentPage::kNoPage;
    }
    SANE_Parameters parameters{};
    const std::optional<PageLayout> layout = startedPageLayout(parameters, dpi);
    if (!layout) {
        const ImageHandle image = readWholePage(dpi);
        if (image == kNoImage) {
            return DocumentPage::kNoPage;
        }
        return addToDocument(image, blankThreshold);
    }
    return streamDocumentPage(parameters, *layout, blankThreshold);
}

DocumentPage SaneScanner::streamDocumentPage(const SANE_Parameters& parameters,
                                             const PageLayout& layout,
                                             std::optional<double> blankThreshold) {
    BlankRowCounter blankTest(layout.kind, layout.width);
    RowTee rows(*multipage_, blankThreshold ? &blankTest : nullptr);
    SANE_Status status = SANE_STATUS_GOOD;
    try {
        multipage_->beginPage(layout);
        status = readRows(device_, chunk_, parameters, layout, rows);
        if (status == SANE_STATUS_GOOD && blankThreshold && blankTest.blank(*blankThreshold)) {
            multipage_->abandonPage();
            pageDone();
            return DocumentPage::kLeftOut;
        }
        if (status == SANE_STATUS_GOOD) {
            multipage_->endPage();
        }
    } catch (const std::exception& error) {
        multipage_->abandonPage();
        reportError_(error.what());
        endBatch();
        return DocumentPage::kFailed;
    }
    if (status != SANE_STATUS_GOOD) {
        multipage_->abandonPage();
        recordError(deviceName_ + ": " + sane_strstatus(status));
        endBatch();
        return DocumentPage::kNoPage;
    }
    pageDone();
    return multipage_->full() ? DocumentPage::kDocumentFull : DocumentPage::kAdded;
}

bool SaneScanner::acquireToFile(const std::filesystem::path& path) {
    const ImageHandle page = acquireToMemory();
    if (page == kNoImage) {
        return false;
    }
    const bool written = writeBitmapFile(page, path);
    releaseImage(page);
    return written;
}

}  // namespace norvane::server
