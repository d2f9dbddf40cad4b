#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "server/documents/ocr_worker.h"
#include "server/documents/word_box.h"
#include "server/imaging/pix_ptr.h"

namespace norvane::server {

// What is done to each page of a job.
struct PageTreatment {
    bool crop = false;        // cut to the sheet on a dark backing
    bool straighten = false;  // level skewed text lines
    bool orient = false;      // turn a page scanned upside down or sideways
    bool searchable = false;  // recognise the text for a text layer
    // "eng", "rus", "eng+rus"; empty: chosen per page by script detection among those installed.
    std::string language;
};

// A page after the stage: always the page itself, treated as far as it could be.
struct TreatedPage {
    PixPtr image;  // the page to store: cropped, straightened and upright as asked
    // Whether the page was recognised, so that it carries a text layer (of no words, when the
    // page shows none); false with a note saying why not.
    bool recognised = false;
    PageWords words;       // in `image`'s pixels
    std::string language;  // the language recognised in
    std::optional<PixelBox> paper;
    double straightenedDegrees = 0;
    int quarterTurns = 0;
    // What could not be done, for the job's report ("no text layer: ..."); empty when all was.
    std::vector<std::string> notes;
};

struct DocumentStageSettings {
    int workers = 2;
    // Pages waiting for a worker beyond those being worked on; a page submitted beyond them
    // waits, so that a fast feeder cannot fill the memory with pages.
    std::size_t waitingPages = 4;
    OcrWorkerLimits limits;
    // The recognition languages installed (installedOcrLanguages), and whether script detection
    // is; with none, pages get no text layer and say so.
    std::vector<std::string> languages;
    bool scriptDetection = false;
};

// Script detection of a page (OcrWorker::detectScript of a worker the caller may share), and
// recognition of a page in a language (OcrWorker::recognise, or more than one worker's).
using ScriptDetection = std::function<OcrAnswer(PIX* page)>;
using Recognition = std::function<OcrAnswer(PIX* page, const std::string& language)>;

// The copy of a page script detection looks at: 8-bit gray at 150 dpi at most, which tells the
// script and the orientation as well as the whole page does in a third of the time.
PixPtr scriptDetectionCopy(PIX* page);

// The treatments of one page on the calling thread, with `recognise` for the text and
// `detectScript` for its script and orientation.
TreatedPage treatPage(PixPtr page, const PageTreatment& treatment, const Recognition& recognise,
                      const ScriptDetection& detectScript, const DocumentStageSettings& settings);

// The document stage: pages are treated on threads of their own, each with its own recognition
// worker, while the scanner goes on to the next page; results come in the order of submission
// through the futures. Script detection runs in one more worker that the threads share: its data
// takes as much memory as two languages' and its work a tenth of a page's recognition, so that a
// worker of its own keeps each process small and costs little waiting. A page that finds another
// thread idle and no page waiting is recognised in halves by both (page_halves.h).
class DocumentStage {
  public:
    // `workerCommand`: see OcrWorker::workerCommand.
    DocumentStage(std::vector<std::string> workerCommand, DocumentStageSettings settings);
    // Pages not yet treated come back untreated, and pages under way without text, with a note.
    ~DocumentStage();
    DocumentStage(const DocumentStage&) = delete;
    DocumentStage& operator=(const DocumentStage&) = delete;

    std::future<TreatedPage> submit(PixPtr page, PageTreatment treatment);

    const DocumentStageSettings& settings() const { return settings_; }

    // The process numbers of the recognition workers and, last, of the detection worker (-1 for
    // one not running), for benchmarks.
    std::vector<pid_t> workerProcesses() const;

  private:
    struct Task {
        PixPtr page;
        PageTreatment treatment;
        std::promise<TreatedPage> result;
    };
    // The lower half of a page that another thread recognises.
    struct Half {
        PixPtr page;
        std::string language;
        std::promise<OcrAnswer> answer;
    };
    void serve(OcrWorker& worker);
    OcrAnswer recognise(OcrWorker& worker, PIX* page, const std::string& language);

    const DocumentStageSettings settings_;
    std::vector<std::unique_ptr<OcrWorker>> workers_;
    OcrWorker detector_;
    std::mutex detectorTurn_;
    ScriptDetection detectScript_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Task> tasks_;
    std::deque<Half> halves_;
    // Threads waiting for work; each half waiting takes one of them, so there are never fewer
    // idle threads than halves (the idle take halves first) and no half waits for good.
    std::size_t idle_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// How many pixels a page recognised within `limits` may have; larger pages get no text layer.
std::int64_t mostRecognisedPixels(const OcrWorkerLimits& limits);

}  // namespace norvane::server
