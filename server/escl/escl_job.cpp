#include "server/escl/escl_job.h"

#include <algorithm>
#include <system_error>

#include "common/caught_fault.h"
#include "common/trace.h"

namespace norvane::server::escl {

namespace {

constexpr std::string_view kUnableToScan = "Unable to scan.";
constexpr double kMarginInches = 1 / 25.4;

std::int32_t pixelTypeOf(ColorMode mode) {
    switch (mode) {
        case ColorMode::BlackAndWhite1:
            return kPixelBlackWhite;
        case ColorMode::Grayscale8:
            return kPixelGray;
        case ColorMode::RGB24:
            break;
    }
    return kPixelRgb;
}

}  // namespace

std::optional<std::string> extensionOf(std::string_view documentFormat) {
    if (documentFormat == "image/jpeg") {
        return ".jpg";
    }
    if (documentFormat == "image/png") {
        return ".png";
    }
    if (documentFormat == "application/pdf") {
        return ".pdf";
    }
    return std::nullopt;
}

EsclJob::EsclJob(std::string id, const EsclDevice& device, const ScanSettings& settings,
                 ScannerAccess& scanner, ScannerClaim& claim, std::filesystem::path folder,
                 LogWriter log)
    : id_(std::move(id)),
      basePath_(device.basePath),
      settings_(settings),
      scanner_(scanner),
      claim_(claim),
      folder_(std::move(folder)),
      log_(std::move(log)),
      lastRequest_(std::chrono::steady_clock::now()) {
    try {
        scanner_.applyConnectionPresets();
        if (!scanner_.openSource(device.name)) {
            endLocked("the device could not be opened");
            return;
        }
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
        scanner_.setExactPageSize(pixels(region.width), pixels(region.height));
        started_ = true;
        trace("eSCL job", id_ + ": started on " + device.name);
    } catch (...) {
        endLocked("the device failed");
    }
}

EsclJob::~EsclJob() {
    std::lock_guard lock(mutex_);
    endLocked("the server stopped");
}

std::filesystem::path EsclJob::pageFile() const {
    return folder_ / ("NorvaneEscl-" + id_ + "-" + std::to_string(pages_ + 1) +
                      extensionOf(settings_.documentFormat).value_or(".jpg"));
}

EsclJob::NextPage EsclJob::nextDocument() {
    std::lock_guard lock(mutex_);
    lastRequest_ = std::chrono::steady_clock::now();
    if (ended_) {
        return {};
    }
    const bool feeder = settings_.source == InputSource::Feeder;
    if (pages_ > 0 && feeder && scanner_.state() < kStateMorePending) {
        feederEmptied_ = true;
        endLocked("the feeder is empty");
        return {};
    }
    NextPage page{Outcome::Page, pageFile()};
    trace("eSCL job", id_ + ": scanning page " + std::to_string(pages_ + 1));
    try {
        const bool came = scanner_.acquireToImageFile(page.file);
        std::error_code ignored;
        if (came && std::filesystem::is_regular_file(page.file, ignored)) {
            ++pages_;
            if (!feeder) {
                endLocked("its page was scanned");
            }
            lastRequest_ = std::chrono::steady_clock::now();
            return page;
        }
        if (!came && feeder && !scanner_.errorPending()) {
            feederEmptied_ = true;
            endLocked("the feeder is empty");
            return {};
        }
    } catch (...) {
        reportCaughtFault("eSCL page failed");
    }
    std::error_code ignored;
    std::filesystem::remove(page.file, ignored);
    endLocked("the page failed");
    return {Outcome::Failed, {}};
}

void EsclJob::end(std::string_view reason) {
    std::lock_guard lock(mutex_);
    endLocked(reason);
}

void EsclJob::endLocked(std::string_view reason) {
    if (ended_.exchange(true)) {
        return;
    }
    trace("eSCL job",
          id_ + ": ended after " + std::to_string(pages_) + " pages: " + std::string(reason));
    try {
        scanner_.teardown();
        if (scanner_.errorPending()) {
            scanner_.reportError(std::string(kUnableToScan));
        }
    } catch (...) {
        // The claim is given back whatever the device did.
    }
    claim_.release();
    if (log_) {
        log_("eSCL job " + id_ + " ended after " + std::to_string(pages_) +
             (pages_ == 1 ? " page: " : " pages: ") + std::string(reason));
    }
}

bool EsclJob::endIfIdle(std::chrono::steady_clock::duration beforeFirstPage,
                        std::chrono::steady_clock::duration afterwards, std::string_view reason) {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock() || ended_) {
        return false;
    }
    const auto limit = pages_ == 0 ? beforeFirstPage : afterwards;
    if (std::chrono::steady_clock::now() - lastRequest_ < limit) {
        return false;
    }
    if (!reason.empty()) {
        endLocked(reason);
        return true;
    }
    endLocked("no request came for " +
              std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) +
              " s");
    return true;
}

std::chrono::steady_clock::time_point EsclJob::lastRequest() {
    std::unique_lock lock(mutex_, std::try_to_lock);
    return lock.owns_lock() ? lastRequest_ : std::chrono::steady_clock::now();
}

}  // namespace norvane::server::escl
