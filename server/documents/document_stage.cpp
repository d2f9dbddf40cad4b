/*
 * Crops, straightens, turns upright and recognises scanned pages on a pool of threads, each with
 * an OcrWorker of its own. submit queues a page and returns a future; serve takes the page, and
 * treatPage runs the steps and turns exceptions into notes. Recognition comes back to
 * DocumentStage::recognise, which may hand the lower half of a page to an idle thread through
 * halves_. lock_ guards tasks_, halves_, idle_ and stopping_, and changed_ wakes serving and
 * submitting threads alike; the one script detector is shared under detectorTurn_.
 */
#include "server/documents/document_stage.h"

#include <cmath>
#include <exception>
#include <limits>

#include "server/documents/ocr_languages.h"
#include "server/documents/page_halves.h"
#include "server/documents/paper_crop.h"
#include "server/documents/straighten.h"
#include "server/documents/upright.h"

namespace norvane::server {

namespace {

// Pages are recognised at this resolution at most: finer scans take more memory and time and
// recognise no better.
constexpr l_int32 kMostRecognitionDpi = 300;
constexpr l_int32 kMostDetectionDpi = 150;
constexpr l_int32 kAssumedDpi = 300;
// A recognition worker's memory besides the page (the program and the engines of two languages,
// with room to spare over what Debian's data takes), and what recognition takes per pixel of the
// page; a page beyond the estimate is not tried, one the estimate misses ends its worker alone.
constexpr std::int64_t kWorkerBaseBytes = std::int64_t{100} << 20;
constexpr std::int64_t kBytesPerPixel = 8;

// The copy of `page` a worker gets: 8-bit gray at `mostDpi` at most.
PixPtr workerCopy(PIX* page, l_int32 mostDpi, double& scale) {
    PixPtr gray(pixGetDepth(page) == 32 ? pixConvertRGBToLuminance(page) : pixConvertTo8(page, 0));
    scale = 1;
    const l_int32 dpi = pixGetXRes(page) > 0 ? pixGetXRes(page) : kAssumedDpi;
    if (!gray || dpi <= mostDpi) {
        return gray;
    }
    scale = static_cast<double>(mostDpi) / dpi;
    PixPtr smaller(
        pixScale(gray.get(), static_cast<l_float32>(scale), static_cast<l_float32>(scale)));
    if (smaller) {
        pixSetResolution(smaller.get(), mostDpi, mostDpi);
    }
    return smaller;
}

// Divides, since the scale leads from page to copy: on a copy made at 0.5 from a 600 dpi page,
// left 100 is the page's 200.
PixelBox scaledBack(const PixelBox& box, double scale) {
    const auto at = [scale](std::int32_t value) {
        return static_cast<std::int32_t>(std::lround(value / scale));
    };
    return {at(box.left), at(box.top), at(box.width), at(box.height)};
}

// The words of a copy turned level by `degrees` (clockwise, about its middle) moved back to where
// they lie on the page as it is: each word, with its line's box, goes where its middle was
// before the turn, keeping its size, so that it is set level there at its line's height.
void turnedBack(PageWords& words, double degrees, std::int32_t width, std::int32_t height) {
    const double radians = degrees * M_PI / 180;
    const double cosine = std::cos(radians);
    const double sine = std::sin(radians);
    const double middleX = width / 2.0;
    const double middleY = height / 2.0;
    for (WordBox& word : words) {
        const double x = word.box.left + word.box.width / 2.0 - middleX;
        const double y = word.box.top + word.box.height / 2.0 - middleY;
        // The offset from the middle, turned counter-clockwise with y pointing down, less the
        // offset itself. At 1 degree a word 1000 pixels right of the middle gets dx = 0 and dy =
        // -17: the levelling had moved it 17 down.
        const auto dx = static_cast<std::int32_t>(std::lround(x * cosine + y * sine - x));
        const auto dy = static_cast<std::int32_t>(std::lround(-x * sine + y * cosine - y));
        for (PixelBox* box : {&word.box, &word.line}) {
            box->left += dx;
            box->top += dy;
        }
    }
}

void replaceIfMade(TreatedPage& treated, PixPtr made) {
    if (made) {
        treated.image = std::move(made);
    }
}

std::string megabytes(std::size_t bytes) {
    return std::to_string(bytes >> 20) + " MB";
}

// The language a page is recognised in; nothing, with a note, when none can be.
std::optional<std::string> pageLanguage(const PageTreatment& treatment,
                                        const std::optional<PageScript>& script,
                                        const DocumentStageSettings& settings,
                                        TreatedPage& treated) {
    // A language asked for by name is used or refused; the detected script does not stand in for
    // it when its data is missing.
    if (!treatment.language.empty()) {
        if (languagesInstalled(treatment.language, settings.languages)) {
            return treatment.language;
        }
        treated.notes.push_back("no text layer: the recognition data for " + treatment.language +
                                " is not installed");
        return std::nullopt;
    }
    std::optional<std::string> language =
        languageForScript(script ? script->script : std::string(), settings.languages);
    if (!language) {
        treated.notes.push_back("no text layer: no text recognition data is installed");
    }
    return language;
}

// Adds words to a page whose image is final. Each early return has left a note, pageLanguage's own
// included, and leaves words, language and recognised unset; they are set together at the end.
void recognise(const PageTreatment& treatment, const std::optional<PageScript>& script,
               const Recognition& recogniser, const DocumentStageSettings& settings,
               TreatedPage& treated) {
    const std::optional<std::string> language = pageLanguage(treatment, script, settings, treated);
    if (!language) {
        return;
    }
    double scale = 1;
    const PixPtr copy = workerCopy(treated.image.get(), kMostRecognitionDpi, scale);
    if (!copy) {
        treated.notes.push_back("no text layer: the page cannot be recognised");
        return;
    }
    const std::int64_t pixels = std::int64_t{pixGetWidth(copy.get())} * pixGetHeight(copy.get());
    if (pixels > mostRecognisedPixels(settings.limits)) {
        treated.notes.push_back("no text layer: the page, " +
                                std::to_string(pixGetWidth(copy.get())) + " x " +
                                std::to_string(pixGetHeight(copy.get())) +
                                " pixels, is too large for text recognition's memory limit of " +
                                megabytes(settings.limits.memoryBytes));
        return;
    }
    // The recogniser's layout analysis loses the text of a page skewed by a degree or two (all of
    // it, turned clockwise), so it gets a level copy, also of a page that is stored as it came.
    double skew = 0;
    const PixPtr level = straighten(copy.get(), &skew);
    OcrAnswer answer = recogniser(level ? level.get() : copy.get(), *language);
    if (!answer.served()) {
        treated.notes.push_back("no text layer: " + answer.failure);
        return;
    }
    if (level) {
        turnedBack(answer.words, skew, pixGetWidth(copy.get()), pixGetHeight(copy.get()));
    }
    // The copy was scaled first and turned second, so this undoes the scale after turnedBack has
    // undone the turn, which is why turnedBack gets the copy's width and height.
    for (WordBox& word : answer.words) {
        word.box = scaledBack(word.box, scale);
        word.line = scaledBack(word.line, scale);
    }
    treated.words = std::move(answer.words);
    treated.language = *language;
    treated.recognised = true;
}

// The order matters: each step works on the image the one before left, and recognition comes last
// so that its words lie on the final image. Steps change `treated` in place, so an exception keeps
// what was finished.
void treat(const PageTreatment& treatment, const Recognition& recogniser,
           const ScriptDetection& detectScript, const DocumentStageSettings& settings,
           TreatedPage& treated) {
    if (treatment.crop) {
        PixelBox paper;
        PixPtr cropped = cropToPaper(treated.image.get(), &paper);
        if (cropped) {
            treated.paper = paper;
        }
        replaceIfMade(treated, std::move(cropped));
    }
    if (treatment.straighten) {
        replaceIfMade(treated, straighten(treated.image.get(), &treated.straightenedDegrees));
    }
    std::optional<PageScript> script;
    const bool wantsScript =
        treatment.orient || (treatment.searchable && treatment.language.empty());
    if (wantsScript && settings.scriptDetection) {
        const PixPtr copy = scriptDetectionCopy(treated.image.get());
        OcrAnswer answer;
        if (copy) {
            answer = detectScript(copy.get());
        } else {
            answer.failure = "the page cannot be read";
        }
        // A failed detection is noted just for a page to be turned; where the script was wanted
        // for the language alone, recognition goes on with no script to choose by.
        if (answer.served()) {
            script = answer.script;
        } else if (treatment.orient) {
            treated.notes.push_back("not turned upright: " + answer.failure);
        }
    } else if (treatment.orient) {
        treated.notes.push_back("not turned upright: script detection data is not installed");
    }
    if (treatment.orient && script) {
        treated.quarterTurns = uprightQuarterTurns(*script);
        replaceIfMade(treated, turnQuarters(treated.image.get(), treated.quarterTurns));
    }
    if (treatment.searchable) {
        recognise(treatment, script, recogniser, settings, treated);
    }
}

TreatedPage untreated(PixPtr page, std::string note) {
    TreatedPage treated;
    treated.image = std::move(page);
    treated.notes.push_back(std::move(note));
    return treated;
}

}  // namespace

PixPtr scriptDetectionCopy(PIX* page) {
    double scale = 1;
    return page != nullptr ? workerCopy(page, kMostDetectionDpi, scale) : nullptr;
}

// Zero means no limit. With 512 MiB, (536870912 - 104857600) / 8 leaves 54001664 pixels, while an
// A4 page at 300 dpi has about 8.7 million. A limit no greater than the worker's base gives 0, so
// no page is recognised.
std::int64_t mostRecognisedPixels(const OcrWorkerLimits& limits) {
    if (limits.memoryBytes == 0) {
        return std::numeric_limits<std::int64_t>::max();
    }
    const auto memory = static_cast<std::int64_t>(limits.memoryBytes);
    return memory > kWorkerBaseBytes ? (memory - kWorkerBaseBytes) / kBytesPerPixel : 0;
}

// A null page comes back at once with a null image and no note. Standard exceptions end here as a
// note, so that serve can still fulfil the page's promise.
TreatedPage treatPage(PixPtr page, const PageTreatment& treatment, const Recognition& recogniser,
                      const ScriptDetection& detectScript, const DocumentStageSettings& settings) {
    TreatedPage treated;
    treated.image = std::move(page);
    if (!treated.image) {
        return treated;
    }
    try {
        treat(treatment, recogniser, detectScript, settings, treated);
    } catch (const std::exception& error) {
        // The page as far as it got, which is always a whole page.
        treated.recognised = false;
        treated.words.clear();
        treated.notes.push_back(std::string("not treated further: ") + error.what());
    }
    return treated;
}

DocumentStage::DocumentStage(std::vector<std::string> workerCommand, DocumentStageSettings settings)
    : settings_(std::move(settings)),
      detector_(workerCommand, settings_.limits),
      detectScript_([this](PIX* page) {
          std::lock_guard turn(detectorTurn_);
          return detector_.detectScript(page);
      }) {
    // A setting of 0 or less still gives one thread; without any, submitted pages would wait for
    // ever.
    const int count = std::max(settings_.workers, 1);
    for (int i = 0; i < count; ++i) {
        workers_.push_back(std::make_unique<OcrWorker>(workerCommand, settings_.limits));
    }
    // Started once workers_ is complete. Each thread keeps one worker for its life, so a worker
    // recognises one page at a time.
    for (const auto& worker : workers_) {
        threads_.emplace_back([this, &worker = *worker] { serve(worker); });
    }
}

// Queued pages are answered first, then waiting threads are woken, then the workers stopped so
// that the joins at the end need not wait out a recognition. halves_ is left to the threads, as
// the one that split a page is waiting for the answer.
DocumentStage::~DocumentStage() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
        for (Task& task : tasks_) {
            task.result.set_value(
                untreated(std::move(task.page), "not treated: the document stage stopped"));
        }
        tasks_.clear();
    }
    changed_.notify_all();
    // Pages under way end now, without text, rather than when their recognition would have.
    for (const auto& worker : workers_) {
        worker->stop();
    }
    detector_.stop();
    for (std::thread& thread : threads_) {
        thread.join();
    }
}

// Blocks while waitingPages pages are queued, so waitingPages must be at least 1: with 0 the call
// would wait until the stage stops. Once stopping, the page comes back untreated through the same
// future.
std::future<TreatedPage> DocumentStage::submit(PixPtr page, PageTreatment treatment) {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [this] { return stopping_ || tasks_.size() < settings_.waitingPages; });
    Task task{std::move(page), std::move(treatment), {}};
    std::future<TreatedPage> result = task.result.get_future();
    if (stopping_) {
        task.result.set_value(
            untreated(std::move(task.page), "not treated: the document stage stopped"));
        return result;
    }
    tasks_.push_back(std::move(task));
    guard.unlock();
    // All are woken, because submitters and serving threads wait on the same condition and a
    // single wake-up could go to the wrong one.
    changed_.notify_all();
    return result;
}

std::vector<pid_t> DocumentStage::workerProcesses() const {
    std::vector<pid_t> processes;
    for (const auto& worker : workers_) {
        processes.push_back(worker->process());
    }
    processes.push_back(detector_.process());
    return processes;
}

// Runs on a serving thread, called from treatPage through the recogniser. The page is halved when
// halvingRow gives a row, no whole page is waiting and a thread is idle; otherwise, or when
// clipping fails, this thread's worker takes it whole.
OcrAnswer DocumentStage::recognise(OcrWorker& worker, PIX* page, const std::string& language) {
    PixPtr upper;
    std::future<OcrAnswer> lower;
    std::int32_t row = 0;
    if (const std::optional<std::int32_t> halving = halvingRow(page)) {
        std::lock_guard guard(lock_);
        // Each queued half will occupy one idle thread: with 2 idle and 1 half queued another
        // split is allowed, with 1 and 1 it is not.
        if (!stopping_ && tasks_.empty() && idle_ > halves_.size()) {
            row = *halving;
            BOX* top = boxCreate(0, 0, pixGetWidth(page), row);
            BOX* bottom = boxCreate(0, row, pixGetWidth(page), pixGetHeight(page) - row);
            upper.reset(pixClipRectangle(page, top, nullptr));
            PixPtr below(pixClipRectangle(page, bottom, nullptr));
            boxDestroy(&top);
            boxDestroy(&bottom);
            if (upper && below) {
                halves_.push_back({std::move(below), language, {}});
                lower = halves_.back().answer.get_future();
            }
        }
    }
    if (!lower.valid()) {
        return worker.recognise(page, language);
    }
    changed_.notify_all();
    OcrAnswer above = worker.recognise(upper.get(), language);
    // Waits for the other thread's half; `row` is where that half begins on the page, for example
    // 1750 of 3508 rows, leaving it 1758.
    return joinedHalves(std::move(above), lower.get(), row);
}

void DocumentStage::serve(OcrWorker& worker) {
    const Recognition recogniser = [this, &worker](PIX* page, const std::string& language) {
        return recognise(worker, page, language);
    };
    for (;;) {
        std::unique_lock guard(lock_);
        // Counted under lock_ and around the wait alone, so that recognise sees how many threads
        // are free to take a half.
        ++idle_;
        changed_.wait(guard, [this] { return stopping_ || !tasks_.empty() || !halves_.empty(); });
        --idle_;
        // Halves go before pages and before the stop: the thread that split the page is blocked on
        // the answer and could not be joined without it.
        if (!halves_.empty()) {
            Half half = std::move(halves_.front());
            halves_.pop_front();
            guard.unlock();
            OcrAnswer answer;
            // The waiting thread needs an answer even when recognition throws, so an exception
            // becomes the answer's failure.
            try {
                answer = worker.recognise(half.page.get(), half.language);
            } catch (const std::exception& error) {
                answer.failure = error.what();
            }
            half.answer.set_value(std::move(answer));
            continue;
        }
        if (stopping_) {
            return;
        }
        Task task = std::move(tasks_.front());
        tasks_.pop_front();
        guard.unlock();
        // A place in tasks_ is free, which a blocked submit may be waiting for.
        changed_.notify_all();
        // Runs without lock_, which DocumentStage::recognise takes itself on this same thread.
        task.result.set_value(
            treatPage(std::move(task.page), task.treatment, recogniser, detectScript_, settings_));
    }
}

}  // namespace norvane::server
