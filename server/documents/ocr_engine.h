#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "server/documents/word_box.h"
#include "server/imaging/pix_ptr.h"

namespace tesseract {
class TessBaseAPI;
}

namespace norvane::server {

// What script detection found on a page.
struct PageScript {
    // Clockwise quarter turns (0 to 3) the page is away from upright: 2 for a page upside down.
    int quarterTurns = 0;
    float orientationConfidence = 0;
    std::string script;  // "Latin", "Cyrillic", ...
    float scriptConfidence = 0;
};

// The recogniser in this process, on one thread: one engine per language, loaded when first
// asked for and kept for the pages after it, since loading one costs more than a small page.
// Engines start with the thread limit the process has (see ocr_worker.h for why a worker must
// have it from its start).
class OcrEngine {
  public:
    explicit OcrEngine(std::filesystem::path dataFolder);
    ~OcrEngine();
    OcrEngine(const OcrEngine&) = delete;
    OcrEngine& operator=(const OcrEngine&) = delete;

    // Orientation and script of `page`; nothing when the detection data is missing or the page
    // shows too little text to tell.
    std::optional<PageScript> detectScript(PIX* page);

    // The words of `page` in `language` ("eng", "rus", "eng+rus"), boxes in the page's pixels.
    // Throws std::runtime_error when the language's data cannot be loaded.
    PageWords recognise(PIX* page, const std::string& language);

  private:
    tesseract::TessBaseAPI& engine(const std::string& language);

    std::filesystem::path dataFolder_;
    std::map<std::string, std::unique_ptr<tesseract::TessBaseAPI>> engines_;
};

}  // namespace norvane::server
