/*
 * Sends a page's rows down one of two paths: into a held image alone when the treatment changes
 * pixels, or straight into the inner encoder, with a copy held as well when text is wanted.
 * endPage() gives the held image to the stage and queues the future it gets back. takeTreated()
 * empties that queue from the front, and put() adds what the file still lacks, the whole page or
 * just its text. The queue, the counters and the failed flag have no lock, so the calls must
 * follow one another: beginPage, its rows, endPage, and finish last.
 */
#include "server/documents/treated_encoder.h"

#include <chrono>
#include <stdexcept>

#include "server/documents/text_layer.h"
#include "server/imaging/pdf_encoder.h"
#include "server/imaging/pix_rows.h"

namespace norvane::server {

namespace {

constexpr double kPointsPerInch = 72.0;
// As the PDF encoder takes a page without a resolution.
constexpr std::int32_t kAssumedDpi = 300;

bool changesPixels(const PageTreatment& treatment) {
    return treatment.crop || treatment.straighten || treatment.orient;
}

// The page of a text layer over an image of `width` x `height` pixels, whose words lie in the
// pixels of the image the stage looked at.
TextLayerPage layerPage(const PageLayout& image, PIX* looked) {
    // The words keep the pixels of the image looked at, while the size in points comes from the
    // page in the file: 2480 pixels at 300 dpi are 2480 * 72 / 300 = 595.2 points.
    const double dpi = image.dpi > 0 ? image.dpi : kAssumedDpi;
    return {pixGetWidth(looked), pixGetHeight(looked), image.width * kPointsPerInch / dpi,
            image.height * kPointsPerInch / dpi};
}

// A page to fill row by row, white until its rows come, so that a page whose rows stop short is
// completed with white as the encoders complete it.
PixPtr whitePage(const PageLayout& layout) {
    PixPtr page = emptyImageFor(layout);
    if (!page) {
        throw std::runtime_error("No memory for a page of " + std::to_string(layout.width) + " x " +
                                 std::to_string(layout.height) + " pixels");
    }
    // Setting all bits gives white in gray and colour, but black in Leptonica's one-bit images, so
    // those are left as they were created.
    if (layout.kind != RowKind::Bit1) {
        pixSetAll(page.get());
    }
    return page;
}

}  // namespace

// holds_ and recognises_ read treatment_, as the parameter is already moved from; that needs
// treatment_ declared before them in the class.
TreatedEncoder::TreatedEncoder(std::unique_ptr<ImageEncoder> inner,
                               std::shared_ptr<DocumentStage> stage, PageTreatment treatment,
                               TreatedPageHooks hooks)
    : inner_(std::move(inner)),
      stage_(std::move(stage)),
      treatment_(std::move(treatment)),
      hooks_(std::move(hooks)),
      holds_(changesPixels(treatment_)),
      recognises_(treatment_.searchable) {
    if (recognises_) {
        pdf_ = dynamic_cast<PdfEncoder*>(inner_.get());
    }
    // Both functions take an object number, so they are passed themselves rather than a finished
    // text.
    if (pdf_ != nullptr) {
        pdf_->carryTextLayers(textLayerFontObjects, textLayerFontEntry);
    }
}

TreatedEncoder::~TreatedEncoder() = default;

template <typename Call>
void TreatedEncoder::inner(Call&& call) {
    try {
        call(*inner_);
    } catch (...) {
        // Set before the exception goes on, so that a caller who catches it still finds the
        // encoder closed to further pages.
        failed_ = true;
        throw;
    }
}

void TreatedEncoder::checkUsable() const {
    if (failed_) {
        throw std::runtime_error("The document failed before this page");
    }
}

void TreatedEncoder::beginPage(const PageLayout& layout) {
    checkUsable();
    // Done before the inner page is opened, so that text is added to the PDF between pages.
    takeTreated(false);
    layout_ = layout;
    rows_ = 0;
    if (holds_) {
        held_ = whitePage(layout);
    } else {
        inner([&](ImageEncoder& file) { file.beginPage(layout); });
        if (recognises_) {
            const RowKind copyKind = layout.kind == RowKind::Bit1 ? RowKind::Bit1 : RowKind::Gray8;
            held_ = whitePage({layout.width, layout.height, copyKind, layout.dpi});
            toCopy_.emplace(layout.kind, copyKind, layout.width);
        }
    }
    underWay_ = true;
}

void TreatedEncoder::writeRow(const std::uint8_t* row) {
    checkUsable();
    if (!holds_) {
        inner([&](ImageEncoder& file) { file.writeRow(row); });
    }
    // Rows past the announced height would fall outside the held image: at height 100, rows 0 to
    // 99 are kept.
    if (held_ && rows_ < layout_.height) {
        putPixRow(held_.get(), rows_, toCopy_ ? toCopy_->convert(row) : row);
    }
    ++rows_;
}

void TreatedEncoder::endPage() {
    checkUsable();
    if (!underWay_) {
        throw std::runtime_error("No page is under way");
    }
    if (!holds_) {
        inner([](ImageEncoder& file) { file.endPage(); });
        ++filePages_;
    }
    underWay_ = false;
    toCopy_.reset();
    ++pagesEnded_;
    if (held_) {
        PageTreatment treatment = treatment_;
        // A page passed on is already counted, so the third one has index 2; a held page gets its
        // index in put().
        const int filePage = holds_ ? -1 : filePages_ - 1;
        waiting_.push_back({stage_->submit(std::move(held_), std::move(treatment)), pagesEnded_,
                            filePage, layout_});
    }
    takeTreated(false);
}

bool TreatedEncoder::abandonPage() {
    if (failed_) {
        return false;
    }
    if (!underWay_) {
        return true;
    }
    underWay_ = false;
    held_.reset();
    toCopy_.reset();
    // The inner encoder has seen nothing of a held page, so dropping the image is enough.
    if (holds_) {
        return true;
    }
    try {
        if (inner_->abandonPage()) {
            return true;
        }
    } catch (const std::runtime_error&) {
        // The page could not be taken back out: the file is lost with it.
    }
    failed_ = true;
    return false;
}

bool TreatedEncoder::abandonsPagesWithoutTrace() const {
    return holds_ || inner_->abandonsPagesWithoutTrace();
}

void TreatedEncoder::finish() {
    checkUsable();
    abandonPage();
    // The queue is drained before the file is closed, because put() still writes into it.
    takeTreated(true);
    inner([](ImageEncoder& file) { file.finish(); });
}

void TreatedEncoder::takeTreated(bool wait) {
    while (!waiting_.empty()) {
        Waiting& next = waiting_.front();
        // Stops at the first page that is not ready, even if later ones are: with 1 and 3 done and
        // 2 not, only 1 is written, which keeps the file in order.
        if (!wait && next.result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            return;
        }
        // Taken off the queue before get(), which may throw and can be called only once.
        Waiting taken = std::move(next);
        waiting_.pop_front();
        put(taken, taken.result.get());
    }
}

void TreatedEncoder::put(Waiting& waiting, TreatedPage treated) {
    if (hooks_.note) {
        for (const std::string& note : treated.notes) {
            hooks_.note(waiting.page, note);
        }
    }
    if (holds_) {
        // A page the stage made anew has no resolution of its own.
        pixSetResolution(treated.image.get(), waiting.layout.dpi, waiting.layout.dpi);
        const PixPtr image = plainImage(treated.image.get());
        if (!image) {
            failed_ = true;
            throw std::runtime_error("Cannot convert a treated page");
        }
        // Read from the treated image, since cropping or turning changes width and height.
        const PageLayout layout = layoutOf(image.get());
        inner([&](ImageEncoder& file) {
            file.beginPage(layout);
            writePixRows(image.get(), file);
            file.endPage();
        });
        waiting.layout = layout;
        waiting.filePage = filePages_++;
    }
    if (pdf_ != nullptr && treated.recognised) {
        const std::string text =
            textLayerContent(treated.words, layerPage(waiting.layout, treated.image.get()));
        inner([&](ImageEncoder&) { pdf_->addPageText(waiting.filePage, text); });
    }
    if (hooks_.treated) {
        hooks_.treated(waiting.page, treated);
    }
}

}  // namespace norvane::server
