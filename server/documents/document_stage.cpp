#include "server/documents/document_stage.h"

#include <cmath>
#include <exception>
#include <limits>

#include "server/documents/ocr_languages.h"
#include "server/documents/paper_crop.h"
#include "server/documents/straighten.h"
#include "server/documents/upright.h"

namespace norvane::server {

namespace {

// Pages are recognised at this resolution at most: finer scans take more memory and time and
// recognise no better.
constexpr l_int32 kMostRecognitionDpi = 300;
constexpr l_int32 kAssumedDpi = 300;
// The worker's memory besides the page: the program, the engines of two languages and of script
// detection, as measured with Debian's data; and what recognition takes per pixel of the page.
constexpr std::int64_t kWorkerBaseBytes = std::int64_t{160} << 20;
constexpr std::int64_t kBytesPerPixel = 24;

// The copy of `page` a worker gets: 8-bit gray at kMostRecognitionDpi at most.
PixPtr recognitionCopy(PIX* page, double& scale) {
    PixPtr gray(pixGetDepth(page) == 32 ? pixConvertRGBToLuminance(page) : pixConvertTo8(page, 0));
    scale = 1;
    const l_int32 dpi = pixGetXRes(page) > 0 ? pixGetXRes(page) : kAssumedDpi;
    if (!gray || dpi <= kMostRecognitionDpi) {
        return gray;
    }
    scale = static_cast<double>(kMostRecognitionDpi) / dpi;
    PixPtr smaller(
        pixScale(gray.get(), static_cast<l_float32>(scale), static_cast<l_float32>(scale)));
    if (smaller) {
        pixSetResolution(smaller.get(), kMostRecognitionDpi, kMostRecognitionDpi);
    }
    return smaller;
}

PixelBox scaledBack(const PixelBox& box, double scale) {
    const auto at = [scale](std::int32_t value) {
        return static_cast<std::int32_t>(std::lround(value / scale));
    };
    return {at(box.left), at(box.top), at(box.width), at(box.height)};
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

void recognise(const PageTreatment& treatment, const std::optional<PageScript>& script,
               OcrWorker& worker, const DocumentStageSettings& settings, TreatedPage& treated) {
    const std::optional<std::string> language = pageLanguage(treatment, script, settings, treated);
    if (!language) {
        return;
    }
    double scale = 1;
    const PixPtr copy = recognitionCopy(treated.image.get(), scale);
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
    OcrAnswer answer = worker.recognise(copy.get(), *language);
    if (!answer.served()) {
        treated.notes.push_back("no text layer: " + answer.failure);
        return;
    }
    for (WordBox& word : answer.words) {
        word.box = scaledBack(word.box, scale);
        word.line = scaledBack(word.line, scale);
    }
    treated.words = std::move(answer.words);
    treated.language = *language;
    treated.recognised = true;
}

void treat(const PageTreatment& treatment, OcrWorker& worker, const DocumentStageSettings& settings,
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
        double scale = 1;
        const PixPtr copy = recognitionCopy(treated.image.get(), scale);
        OcrAnswer answer;
        if (copy) {
            answer = worker.detectScript(copy.get());
        } else {
            answer.failure = "the page cannot be read";
        }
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
        recognise(treatment, script, worker, settings, treated);
    }
}

TreatedPage untreated(PixPtr page, std::string note) {
    TreatedPage treated;
    treated.image = std::move(page);
    treated.notes.push_back(std::move(note));
    return treated;
}

}  // namespace

std::int64_t mostRecognisedPixels(const OcrWorkerLimits& limits) {
    if (limits.memoryBytes == 0) {
        return std::numeric_limits<std::int64_t>::max();
    }
    const auto memory = static_cast<std::int64_t>(limits.memoryBytes);
    return memory > kWorkerBaseBytes ? (memory - kWorkerBaseBytes) / kBytesPerPixel : 0;
}

TreatedPage treatPage(PixPtr page, const PageTreatment& treatment, OcrWorker& worker,
                      const DocumentStageSettings& settings) {
    TreatedPage treated;
    treated.image = std::move(page);
    if (!treated.image) {
        return treated;
    }
    try {
        treat(treatment, worker, settings, treated);
    } catch (const std::exception& error) {
        // The page as far as it got, which is always a whole page.
        treated.recognised = false;
        treated.words.clear();
        treated.notes.push_back(std::string("not treated further: ") + error.what());
    }
    return treated;
}

DocumentStage::DocumentStage(std::vector<std::string> workerCommand, DocumentStageSettings settings)
    : settings_(std::move(settings)) {
    const int count = std::max(settings_.workers, 1);
    for (int i = 0; i < count; ++i) {
        workers_.push_back(std::make_unique<OcrWorker>(workerCommand, settings_.limits));
    }
    for (const auto& worker : workers_) {
        threads_.emplace_back([this, &worker = *worker] { serve(worker); });
    }
}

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
    for (std::thread& thread : threads_) {
        thread.join();
    }
}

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
    changed_.notify_all();
    return result;
}

std::vector<pid_t> DocumentStage::workerProcesses() const {
    std::vector<pid_t> processes;
    for (const auto& worker : workers_) {
        processes.push_back(worker->process());
    }
    return processes;
}

void DocumentStage::serve(OcrWorker& worker) {
    for (;;) {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [this] { return stopping_ || !tasks_.empty(); });
        if (stopping_) {
            return;
        }
        Task task = std::move(tasks_.front());
        tasks_.pop_front();
        guard.unlock();
        changed_.notify_all();
        task.result.set_value(treatPage(std::move(task.page), task.treatment, worker, settings_));
    }
}

}  // namespace norvane::server
