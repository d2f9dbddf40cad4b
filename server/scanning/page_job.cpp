#include "server/scanning/page_job.h"

#include <algorithm>
#include <system_error>

#include "common/caught_fault.h"
#include "server/scanning/settings_fit.h"

namespace norvane::server::scanning {

namespace {

constexpr std::string_view kUnableToScan = "Unable to scan.";
constexpr double kMarginInches = 1 / 25.4;
// How often a request waiting for a page to begin looks for its file: the answer's head and the
// page's first bytes follow at once, so this is what they wait beyond the device (a look costs a
// few microseconds).
constexpr std::chrono::milliseconds kBeginLook{1};
// How long a page's transfer keeps an idle job: a reader that trickles its page must not hold
// the scanner for good.
constexpr std::chrono::minutes kLongestTransfer{10};

bool endedAt(PageJobState state) {
    return state >= PageJobState::LastPageReady;
}

std::string pageName(std::int32_t number) {
    return "page " + std::to_string(number);
}

}  // namespace

std::string_view pageJobStateName(PageJobState state) {
    switch (state) {
        case PageJobState::Starting:
            return "starting";
        case PageJobState::Waiting:
            return "waiting";
        case PageJobState::Scanning:
            return "scanning";
        case PageJobState::PageReady:
            return "page ready";
        case PageJobState::BetweenPages:
            return "between pages";
        case PageJobState::LastPageReady:
            return "last page ready";
        case PageJobState::Completed:
            return "completed";
        case PageJobState::Canceled:
            return "canceled";
        case PageJobState::Aborted:
            break;
    }
    return "aborted";
}

PageJob::PageJob(std::string id, const ServedDevice& device, const ScanSettings& settings,
                 ScannerAccess& scanner, ScannerClaim& claim, std::filesystem::path folder,
                 LogWriter log, std::string kind, PageJobDocuments documents,
                 std::unique_ptr<JobCopy> copy)
    : id_(std::move(id)),
      basePath_(device.basePath),
      deviceName_(device.name),
      settings_(settings),
      oneDocument_(inOneDocument(settings)),
      scanner_(scanner),
      claim_(claim),
      folder_(std::move(folder)),
      log_(std::move(log)),
      kind_(std::move(kind)),
      copy_(std::move(copy)),
      created_(Clock::now()),
      state_("page job " + id_, State::Starting),
      documents_(std::move(documents),
                 [log = log_, job = kind_ + " " + id_](const std::string& text) {
                     if (log) {
                         log(job + ", " + text);
                     }
                 }),
      lastRequest_(created_) {
    std::lock_guard lock(mutex_);
    try {
        scanner_.applyConnectionPresets();
        if (!scanner_.openSource(device.name)) {
            finishLocked("the device could not be opened", State::Aborted);
            return;
        }
        documents_.treat(scanner_);
        if (settings_.source == InputSource::Feeder) {
            // As a feeder batch of the Norvane protocol sets the feeder up.
            scanner_.setMultiTransfer(1);
            scanner_.feederPreparation();
            scanner_.setFeeder(1);
            scanner_.setDuplex(settings_.duplex ? 1 : 0);
            scanner_.feederPreparation(1);
            scanner_.setAutoScan(1);
        } else {
            scanner_.setFeeder(0);
        }
        scanner_.setPixelType(pixelTypeOf(settings_.colorMode));
        scanner_.setResolution(settings_.xResolution);
        // The device keeps no area between openings: without a region the whole surface is
        // scanned, as eSCL clients expect.
        const ScanRegion region = settings_.region.value_or(
            ScanRegion{0, 0, static_cast<std::int32_t>(device.description.width * 300),
                       static_cast<std::int32_t>(device.description.height * 300)});
        // Clients take the image as exactly the region at the resolution they asked for (a
        // smaller one is padded with white). Devices round the area to their own steps, often
        // whole millimetres, and some round the pixels down: so the device scans a millimetre
        // more where its surface allows, and the page is cut to the exact size (a half pixel
        // counting as a whole one, since a larger image is only cut by the client).
        scanner_.setScanArea(region.x / 300.0, region.y / 300.0,
                             (region.x + region.width) / 300.0 + kMarginInches,
                             (region.y + region.height) / 300.0 + kMarginInches);
        // A region under half a pixel is still one pixel: none would leave the page at the
        // device's own size, larger than the region asked for.
        const auto pixels = [&](std::int32_t threeHundredths) {
            return std::max<std::int32_t>(
                1, static_cast<std::int32_t>(
                       (static_cast<std::int64_t>(threeHundredths) * settings_.xResolution + 150) /
                       300));
        };
        pixelWidth_ = pixels(region.width);
        pixelHeight_ = pixels(region.height);
        scanner_.setExactPageSize(pixelWidth_, pixelHeight_);
        started_ = true;
        moveTo(State::Waiting, "started on " + device.name);
    } catch (...) {
        finishLocked("the device failed", State::Aborted);
    }
}

PageJob::~PageJob() {
    {
        std::lock_guard lock(enderMutex_);
        if (ender_.joinable()) {
            ender_.join();
        }
    }
    end("the server stopped", true);
}

std::int32_t PageJob::bytesPerLine() const {
    switch (settings_.colorMode) {
        case ColorMode::BlackAndWhite1:
            return (pixelWidth_ + 7) / 8;
        case ColorMode::Grayscale8:
            return pixelWidth_;
        case ColorMode::RGB24:
            break;
    }
    return pixelWidth_ * 3;
}

std::filesystem::path PageJob::pageFile() const {
    return folder_ / ("NorvaneEscl-" + id_ + "-" + std::to_string(pagesScanned_ + 1) +
                      extensionOf(settings_.documentFormat).value_or(".jpg"));
}

void PageJob::moveTo(State next, std::string_view why) {
    state_.set(next, why);
    ended_ = endedAt(next);
    finished_ = next >= State::Completed;
    if (finished_ && copy_) {
        copy_->finish();
        copy_.reset();
    }
}

PageJob::NextPage PageJob::nextDocument() {
    std::unique_lock lock(mutex_);
    std::variant<NextPage, PageAsked> asked = askLocked();
    if (const NextPage* known = std::get_if<NextPage>(&asked)) {
        return *known;
    }
    while (true) {
        if (const std::optional<NextPage> outcome = outcomeLocked(std::get<PageAsked>(asked))) {
            return *outcome;
        }
        pageSettled_.wait_for(lock, kBeginLook);
    }
}

std::variant<PageJob::NextPage, PageJob::PageAsked> PageJob::askForPage() {
    std::lock_guard lock(mutex_);
    return askLocked();
}

std::optional<PageJob::NextPage> PageJob::pageOutcome(const PageAsked& asked) {
    // Never waits: the lock is held a long while only when the job ends at the device.
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) {
        return std::nullopt;
    }
    return outcomeLocked(asked);
}

std::variant<PageJob::NextPage, PageJob::PageAsked> PageJob::askLocked() {
    lastRequest_ = Clock::now();
    if (page_) {
        // Not sent whole yet: asked for again after a cut, or by a second request meanwhile.
        return PageAsked{page_, pageNumber_};
    }
    if (ended_) {
        // After the last page (a feeder's is known when it was scanned), or ended otherwise.
        return NextPage{};
    }
    if (scanThread_.joinable()) {
        // The last page's scan has settled, so its thread is on its way out.
        scanThread_.join();
    }
    page_ = std::make_shared<http::GrowingFile>(pageFile());
    pageNumber_ = pagesScanned_ + 1;
    std::error_code ignored;
    std::filesystem::remove(page_->path(), ignored);
    moveTo(State::Scanning, pageName(pageNumber_) + " asked for");
    scanThread_ = std::thread([this, page = page_] { scanPage(page); });
    return PageAsked{page_, pageNumber_};
}

std::optional<PageJob::NextPage> PageJob::outcomeLocked(const PageAsked& asked) {
    const std::shared_ptr<const http::GrowingFile>& page = asked.file;
    // Only once the page has begun can the answer say there is one.
    if (state_ == State::Scanning && page_ == page && !begun(page->path())) {
        return std::nullopt;
    }
    lastRequest_ = Clock::now();
    if (page_ != page || page->state() == http::GrowingFile::State::Failed) {
        // Gone while it was awaited: the feeder had none, or the scan or the job failed it.
        const bool noPage =
            state_ == State::Completed && page->state() == http::GrowingFile::State::Failed;
        return NextPage{noPage ? Outcome::NoMorePages : Outcome::Failed, {}, 0};
    }
    if (transfers_++ == 0) {
        transferStarted_ = lastRequest_;
    }
    return NextPage{Outcome::Page, page, asked.number};
}

bool PageJob::begun(const std::filesystem::path& file) const {
    std::error_code error;
    if (oneDocument_) {
        // The scanner layer makes a document's file when the document begins, and the file's
        // first bytes go into it with the first page's, once the device has started that page.
        const std::uintmax_t size = std::filesystem::file_size(file, error);
        return !error && size > 0;
    }
    // A page's file is made when the device has started the page.
    return std::filesystem::exists(file, error);
}

bool PageJob::scanSheets(const http::GrowingFile& page, bool& deviceError) {
    const bool feeder = settings_.source == InputSource::Feeder;
    if (!feeder || !documents_.leavesOutBlank()) {
        documents_.scanning(++sheets_);
        const bool came = scanner_.acquireToImageFile(page.path());
        deviceError = scanner_.errorPending();
        return came;
    }
    // Each sheet is scanned beside the page's own name and takes that name only once the blank
    // rule let it through, so that no reader of the page ever sees a sheet left out.
    std::filesystem::path sheet = page.path();
    sheet.replace_extension(".sheet" + page.path().extension().string());
    std::error_code ignored;
    while (true) {
        documents_.scanning(++sheets_);
        const bool came = scanner_.acquireToImageFile(sheet);
        deviceError = scanner_.errorPending();
        if (!came || !std::filesystem::is_regular_file(sheet, ignored)) {
            std::filesystem::remove(sheet, ignored);
            return came;
        }
        const std::optional<std::string> blank = documents_.blankBecause(sheet);
        if (!blank) {
            std::filesystem::rename(sheet, page.path(), ignored);
            return true;
        }
        std::filesystem::remove(sheet, ignored);
        documents_.takeText(sheets_);
        if (log_) {
            log_(kind_ + " " + id_ + ", sheet " + std::to_string(sheets_) +
                 " left out as blank: " + *blank);
        }
        {
            std::lock_guard lock(mutex_);
            leftOut_.push_back({sheets_, *blank});
        }
        if (scanner_.state() < kStateMorePending) {
            return false;
        }
    }
}

PageJob::Scanned PageJob::scanOnePage(const http::GrowingFile& page) {
    Scanned scanned;
    try {
        scanned.came = scanSheets(page, scanned.deviceError);
        std::error_code ignored;
        scanned.written = scanned.came && std::filesystem::is_regular_file(page.path(), ignored);
        scanned.images = scanned.written ? 1 : 0;
    } catch (...) {
        reportCaughtFault("eSCL page failed");
        scanned.deviceError = true;
    }
    return scanned;
}

PageJob::Scanned PageJob::scanDocument(const std::filesystem::path& file) {
    Scanned scanned;
    try {
        if (!scanner_.beginMultipageFile(file)) {
            scanned.deviceError = true;
            return scanned;
        }
        // Page after page until the feeder is empty or the document full. A page that fails
        // fails the document: its first bytes may have gone to the client already, so the
        // pages before it cannot be sent as a whole document; the document is dropped with the
        // source.
        bool whole = true;
        while (true) {
            documents_.scanning(++sheets_);
            const DocumentPage page = scanner_.acquireToDocument(std::nullopt);
            if (page != DocumentPage::kAdded && page != DocumentPage::kDocumentFull) {
                // No page came: the feeder is empty, unless the device failed or a DELETE
                // stopped it.
                const bool failed = page != DocumentPage::kNoPage || scanner_.errorPending();
                std::lock_guard lock(mutex_);
                whole = !failed && !cancelled_;
                break;
            }
            ++scanned.images;
            if (page == DocumentPage::kDocumentFull || scanner_.state() < kStateMorePending) {
                break;
            }
        }
        scanned.came = scanned.images > 0;
        std::error_code ignored;
        scanned.written = whole && scanned.came && scanner_.endMultipageFile() &&
                          std::filesystem::is_regular_file(file, ignored);
        scanned.deviceError = !whole || scanner_.errorPending();
    } catch (...) {
        reportCaughtFault("eSCL document failed");
        scanned.deviceError = true;
    }
    return scanned;
}

void PageJob::scanPage(std::shared_ptr<http::GrowingFile> page) {
    const bool feeder = settings_.source == InputSource::Feeder;
    const Scanned scanned = oneDocument_ ? scanDocument(page->path()) : scanOnePage(*page);
    std::optional<PageText> text =
        scanned.written && !oneDocument_ ? documents_.takeText(sheets_) : std::nullopt;
    std::lock_guard lock(mutex_);
    if (cancelled_) {
        // A DELETE stopped the page: whatever the device gave of it goes, and so does the job.
        std::error_code ignored;
        std::filesystem::remove(page->path(), ignored);
        page_.reset();
        finishLocked(*cancelled_, State::Canceled);
        page->fail();
        pageSettled_.notify_all();
        return;
    }
    if (scanned.written) {
        ++pagesScanned_;
        imagesScanned_ += scanned.images;
        pageImages_ = scanned.images;
        text_ = std::move(text);
        bool morePending = false;
        try {
            morePending = feeder && !oneDocument_ && scanner_.state() >= kStateMorePending;
        } catch (...) {
            morePending = false;
        }
        if (!feeder) {
            finishLocked("its page was scanned", State::Completed);
        } else if (!morePending) {
            // Known now, not at the next request: the status tells the client that this page
            // was the last.
            feederEmptied_ = true;
            finishLocked("the feeder is empty", State::Completed);
        } else {
            moveTo(State::PageReady, pageName(pageNumber_) + " scanned");
        }
        page->complete();
    } else {
        std::error_code ignored;
        std::filesystem::remove(page->path(), ignored);
        page_.reset();
        if (!scanned.came && feeder && !scanned.deviceError) {
            feederEmptied_ = true;
            finishLocked("the feeder is empty", State::Completed);
        } else {
            finishLocked("the page failed", State::Aborted);
        }
        page->fail();
    }
    pageSettled_.notify_all();
}

void PageJob::pageSent(std::int32_t number, bool whole) {
    std::lock_guard lock(mutex_);
    lastRequest_ = Clock::now();
    transfers_ = std::max(0, transfers_ - 1);
    if (whole && page_ && number == pageNumber_) {
        imagesSent_ += pageImages_;
        if (copy_) {
            copy_->keep(page_->path());
        }
        dropPageLocked(pageName(number) + " went whole");
    }
}

std::optional<PageText> PageJob::pageText(std::int32_t number) {
    std::lock_guard lock(mutex_);
    return page_ && number == pageNumber_ ? text_ : std::nullopt;
}

void PageJob::discardPageLocked() {
    if (page_) {
        std::error_code ignored;
        std::filesystem::remove(page_->path(), ignored);
        page_.reset();
    }
}

void PageJob::dropPageLocked(std::string_view why) {
    if (!page_) {
        return;
    }
    discardPageLocked();
    if (state_ == State::PageReady) {
        moveTo(State::BetweenPages, why);
    } else if (state_ == State::LastPageReady) {
        moveTo(outcome_, why);
    }
}

void PageJob::end(std::string_view reason, bool deleted) {
    std::lock_guard ending(endMutex_);
    std::thread scan;
    {
        std::lock_guard lock(mutex_);
        if (deleted && !ended_ && state_ == State::Scanning) {
            // The device stops at once rather than scan a page nobody takes. With the lock held,
            // the job still holds the device it cancels.
            cancelled_.emplace(reason);
            scanner_.cancelAcquisition();
        }
        scan = std::move(scanThread_);
    }
    if (scan.joinable()) {
        scan.join();
    }
    std::lock_guard lock(mutex_);
    if (!deleted) {
        finishLocked(reason, State::Aborted);
        return;
    }
    if (!ended_) {
        // Its page goes with it: a job deleted under way is canceled, with nothing left to send.
        discardPageLocked();
        finishLocked(reason, State::Canceled);
    }
    // A page left after an earlier end goes, and the job takes the state it ended with.
    dropPageLocked(reason);
}

void PageJob::endInBackground(std::string reason, bool deleted) {
    std::lock_guard lock(enderMutex_);
    if (ender_.joinable()) {
        return;
    }
    endingInBackground_ = true;
    ender_ = std::thread([this, reason = std::move(reason), deleted] {
        end(reason, deleted);
        endingInBackground_ = false;
    });
}

void PageJob::finishLocked(std::string_view reason, State outcome) {
    if (ended_) {
        return;
    }
    try {
        // Before the teardown, which gives the layer back: a call after it would take the layer
        // again for nobody, and hold the device list's refresh back until the next user's end.
        if (scanner_.errorPending()) {
            scanner_.reportError(std::string(kUnableToScan));
        }
        scanner_.teardown();
    } catch (...) {
        // The claim is given back whatever the device did.
    }
    if (log_) {
        log_(kind_ + " " + id_ + " ended after " + std::to_string(imagesScanned_) +
             (imagesScanned_ == 1 ? " page: " : " pages: ") + std::string(reason));
    }
    // The end goes into the trace before the scanner is free, so that the next user's start
    // always follows it there.
    outcome_ = outcome;
    moveTo(page_ ? State::LastPageReady : outcome, reason);
    claim_.release();
}

PageJob::Progress PageJob::progress() {
    std::lock_guard lock(mutex_);
    Progress progress;
    progress.state = state_;
    progress.created = created_;
    progress.imagesCompleted = imagesSent_;
    progress.imagesToTransfer = state_ < State::Completed ? 1 : 0;
    progress.feederShownEmpty = feederEmptied_ && state_ == State::LastPageReady;
    progress.leftOut = leftOut_;
    return progress;
}

bool PageJob::endIfIdle(Clock::time_point now, Clock::duration beforeFirstPage,
                        Clock::duration afterwards) {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock() || ended_ || state_ == State::Scanning) {
        return false;
    }
    if (transfers_ > 0 && now - transferStarted_ < kLongestTransfer) {
        return false;
    }
    const auto limit = pagesScanned_ == 0 ? beforeFirstPage : afterwards;
    if (now - lastRequest_ < limit) {
        return false;
    }
    finishLocked(
        "no request came for " +
            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + " s",
        State::Aborted);
    return true;
}

std::optional<PageJob::Clock::time_point> PageJob::lastRequest() {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) {
        return std::nullopt;
    }
    return lastRequest_;
}

}  // namespace norvane::server::scanning
