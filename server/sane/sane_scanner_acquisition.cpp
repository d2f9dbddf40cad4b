/*
 * Takes a page from the SANE device into memory, a file of its own or the open multipage document.
 * The device settings are held first, the resolution is read, and startPage starts a page or takes
 * over the one the feeder already has waiting. A started page then ends in pageDone, which may
 * start the next feeder page, or in endBatch after a failure or a cancel. These steps share
 * cancelled_: they look at it between device calls, and the page readers get its address.
 */
#include <cmath>
#include <exception>

#include "server/imaging/image_format.h"
#include "server/sane/sane_page_reader.h"
#include "server/sane/sane_scanner.h"

// The scanner layer's acquisition: pages started, read whole or passed into their files as they
// are scanned, and the feeder's next page started after each.

namespace norvane::server {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;  // what SANE backends hand out per read at most

}  // namespace

// Acquisition.

void SaneScanner::cancelAcquisition() {
    const std::lock_guard lock(handleMutex_);
    // Only the flag is set and no SANE call is made here; startPage, startNextFeederPage and the
    // page readers act on it. Without an open device the flag stays as it was.
    if (device_ != nullptr) {
        cancelled_ = true;
    }
}

bool SaneScanner::startPage() {
    if (device_ == nullptr) {
        return false;
    }
    if (cancelled_) {
        endBatch();
        return false;
    }
    // pageDone may have started this page already through startNextFeederPage; a pending page
    // therefore goes straight to the transfer, without a second sane_start.
    if (!pagePending()) {
        if (feederEmpty_) {
            return false;
        }
        enterState(kStateEnabled);
        SANE_Status status = sane_start(device_);
        if (status == SANE_STATUS_GOOD && cancelled_) {
            // The cancel came while the page started, which a backend may not have seen.
            status = SANE_STATUS_CANCELLED;
        }
        if (status != SANE_STATUS_GOOD) {
            if (status == SANE_STATUS_NO_DOCS) {
                // An empty feeder is no error. The flag makes later calls return before sane_start
                // until setFeeder or feederPreparation clears it; with another source it stays
                // false, so the next call asks the device again.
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
    // A transferCount_ of zero or less sets no limit. With 3, the next page is started after the
    // first and the second, and the batch ends after the third, as 3 < 3 fails.
    if (feederSelected() && (transferCount_ <= 0 || pagesInBatch_ < transferCount_)) {
        startNextFeederPage();
    } else {
        endBatch();
    }
}

PixPtr SaneScanner::readWholePage(double dpi) {
    PageRead page = readPage(device_, chunk_, &cancelled_);
    if (!page.image) {
        if (!cancelled_) {
            recordError(deviceName_ + ": " + sane_strstatus(page.status));
        }
        endBatch();
        return nullptr;
    }
    if (dpi > 0) {
        const auto whole = static_cast<l_int32>(std::lround(dpi));
        pixSetResolution(page.image.get(), whole, whole);
    }
    pageDone();
    return std::move(page.image);
}

ImageHandle SaneScanner::acquireToMemory() {
    if (!holdDeviceSettings()) {
        return kNoImage;
    }
    const double dpi = resolution();
    if (!startPage()) {
        return kNoImage;
    }
    return keep(readWholePage(dpi));
}

std::optional<PageLayout> SaneScanner::startedPageLayout(SANE_Parameters& parameters,
                                                         double dpi) const {
    // SANE's parameters are exact only once the page has started, so startPage goes first. The
    // caller passes the same parameters on to readRows.
    if (sane_get_parameters(device_, &parameters) != SANE_STATUS_GOOD) {
        return std::nullopt;
    }
    std::optional<PageLayout> layout = streamableLayout(parameters);
    if (layout) {
        layout->dpi = static_cast<std::int32_t>(std::lround(dpi));
    }
    return layout;
}

PageOutcome SaneScanner::acquirePage(const std::function<ImageFile&()>& file,
                                     const PageOptions& options) {
    if (!holdDeviceSettings()) {
        return PageOutcome::kNoPage;
    }
    const double dpi = resolution();
    if (!startPage()) {
        return PageOutcome::kNoPage;
    }
    SANE_Parameters parameters{};
    const std::optional<PageLayout> layout = startedPageLayout(parameters, dpi);
    PixPtr whole;
    if (!layout) {
        // A page of unknown height or in three frames is read whole; the device is done with it
        // (and the feeder's next page started) before it goes into the file.
        whole = readWholePage(dpi);
        if (!whole) {
            return PageOutcome::kNoPage;
        }
    }
    SANE_Status status = SANE_STATUS_GOOD;
    EncodedPage page;
    try {
        // The file is asked for only now, with a page started or already read, so an empty feeder
        // creates none.
        ImageFile& target = file();
        page = whole
                   ? encodeImage(target, whole.get(), options)
                   : encodePage(target, *layout, options, [&](RowSink& rows) {
                         status = readRows(device_, chunk_, parameters, *layout, rows, &cancelled_);
                         return status == SANE_STATUS_GOOD;
                     });
    } catch (const std::exception& error) {
        page = {PageOutcome::kFileFailed, error.what(), {}};  // the file could not be made
    }
    if (page.outcome == PageOutcome::kFileFailed) {
        reportError_(page.failure);
    }
    if (page.outcome == PageOutcome::kLeftOut) {
        whyLeftOut_ = std::move(page.leftOutBecause);
    }
    // readWholePage has already called pageDone; a second call would count the page twice and
    // could start another feeder page.
    if (whole) {
        return page.outcome;
    }
    switch (page.outcome) {
        case PageOutcome::kAdded:
        // A page left out as blank was still scanned and counts towards transferCount_.
        case PageOutcome::kLeftOut:
            pageDone();
            break;
        case PageOutcome::kNoPage:
            if (!cancelled_) {
                recordError(deviceName_ + ": " + sane_strstatus(status));
            }
            endBatch();
            break;
        case PageOutcome::kFileFailed:
            // The page came but its file failed: the rest of the page is cancelled with the batch.
            endBatch();
            break;
    }
    return page.outcome;
}

bool SaneScanner::acquireToImageFile(const std::filesystem::path& path) {
    const auto format = imageFormatOf(path);
    if (!format) {
        return ScannerAccess::acquireToImageFile(path);
    }
    std::unique_ptr<ImageFile> file;
    PageOptions options;
    options.exactWidth = exactWidth_;
    options.exactHeight = exactHeight_;
    options.endsFile = true;
    const PageOutcome page = acquirePage(
        [&]() -> ImageFile& {
            file = std::make_unique<ImageFile>(path, *format, fileSettings_);
            return *file;
        },
        options);
    // True says that a page came, not that it was stored: kFileFailed counts too, its reason
    // already given to reportError_.
    return page != PageOutcome::kNoPage;
}

DocumentPage SaneScanner::acquireToDocument(std::optional<double> blankThreshold) {
    if (!multipage_) {
        return ScannerAccess::acquireToDocument(blankThreshold);
    }
    PageOptions options;
    // Only the presence of a threshold matters here; its value is not used.
    options.leaveOutBlank = blankThreshold.has_value();
    options.exactWidth = exactWidth_;
    options.exactHeight = exactHeight_;
    return documentPage(acquirePage([this]() -> ImageFile& { return *multipage_; }, options));
}

bool SaneScanner::acquireToFile(const std::filesystem::path& path) {
    const ImageHandle page = acquireToMemory();
    if (page == kNoImage) {
        return false;
    }
    const bool written = writeBitmapFile(page, path);
    // The page was held in images_ just for the writing, so it is released whether or not that
    // worked.
    releaseImage(page);
    return written;
}

}  // namespace norvane::server
