#include "server/documents/ocr_engine.h"

#include <tesseract/baseapi.h>
#include <tesseract/osdetect.h>
#include <tesseract/resultiterator.h>

#include <stdexcept>

namespace norvane::server {

namespace {

constexpr const char* kScriptDetection = "osd";
constexpr l_int32 kAssumedDpi = 300;

// The library's own messages (resolution guesses, empty pages) would go to the server's
// standard error, page after page.
void quieten(tesseract::TessBaseAPI& api) {
    api.SetVariable("debug_file", "/dev/null");
}

// The library's own threshold (Otsu's) splits the page's histogram in two, which is right where
// ink makes a second peak; on a page of a single line there is none, the split falls inside the
// paper's own noise and the line is lost among specks. Pages with less ink than this share are
// thresholded locally (Sauvola's method), which follows the paper and its noise but takes a
// tenth longer on a full page.
constexpr double kLightPageInkShare = 0.03;
constexpr l_int32 kInkBelow = 128;
constexpr const char* kOtsu = "0";
constexpr const char* kSauvola = "2";

bool lightPage(PIX* page) {
    if (pixGetDepth(page) != 8 || pixGetColormap(page) != nullptr) {
        return false;
    }
    PixPtr ink(pixThresholdToBinary(page, kInkBelow));
    l_int32 count = 0;
    if (!ink || pixCountPixels(ink.get(), &count, nullptr) != 0) {
        return false;
    }
    const double pixels = static_cast<double>(pixGetWidth(page)) * pixGetHeight(page);
    return count < kLightPageInkShare * pixels;
}

l_int32 dpiOf(PIX* page) {
    const l_int32 dpi = pixGetXRes(page);
    return dpi > 0 ? dpi : kAssumedDpi;
}

PixelBox boxAt(const tesseract::ResultIterator& words, tesseract::PageIteratorLevel level) {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    words.BoundingBox(level, &left, &top, &right, &bottom);
    return {left, top, right - left, bottom - top};
}

}  // namespace

OcrEngine::OcrEngine(std::filesystem::path dataFolder) : dataFolder_(std::move(dataFolder)) {}

OcrEngine::~OcrEngine() {
    for (auto& [language, api] : engines_) {
        api->End();
    }
}

tesseract::TessBaseAPI& OcrEngine::engine(const std::string& language) {
    if (const auto found = engines_.find(language); found != engines_.end()) {
        return *found->second;
    }
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    quieten(*api);
    const bool detection = language == kScriptDetection;
    // Script detection has only the older engine's data; recognition uses the neural one alone,
    // which is both faster and better than the two together.
    const auto mode = detection ? tesseract::OEM_TESSERACT_ONLY : tesseract::OEM_LSTM_ONLY;
    if (api->Init(dataFolder_.c_str(), language.c_str(), mode) != 0) {
        throw std::runtime_error("Cannot load the text recognition data for " + language);
    }
    quieten(*api);
    api->SetPageSegMode(detection ? tesseract::PSM_OSD_ONLY : tesseract::PSM_AUTO);
    return *engines_.emplace(language, std::move(api)).first->second;
}

std::optional<PageScript> OcrEngine::detectScript(PIX* page) {
    tesseract::TessBaseAPI* api = nullptr;
    try {
        api = &engine(kScriptDetection);
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
    api->SetImage(page);
    api->SetSourceResolution(dpiOf(page));
    int degrees = 0;
    float orientationConfidence = 0;
    const char* script = nullptr;
    float scriptConfidence = 0;
    const bool detected =
        api->DetectOrientationScript(&degrees, &orientationConfidence, &script, &scriptConfidence);
    api->Clear();
    if (!detected || script == nullptr) {
        return std::nullopt;
    }
    return PageScript{(degrees / 90) % 4, orientationConfidence, script, scriptConfidence};
}

PageWords OcrEngine::recognise(PIX* page, const std::string& language) {
    tesseract::TessBaseAPI& api = engine(language);
    api.SetVariable("thresholding_method", lightPage(page) ? kSauvola : kOtsu);
    api.SetImage(page);
    api.SetSourceResolution(dpiOf(page));
    PageWords words;
    if (api.Recognize(nullptr) == 0) {
        std::unique_ptr<tesseract::ResultIterator> at(api.GetIterator());
        PixelBox line;
        for (bool more = at != nullptr && !at->Empty(tesseract::RIL_WORD); more;
             more = at->Next(tesseract::RIL_WORD)) {
            if (at->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
                line = boxAt(*at, tesseract::RIL_TEXTLINE);
            }
            const std::unique_ptr<char[]> text(at->GetUTF8Text(tesseract::RIL_WORD));
            if (text == nullptr || text[0] == '\0') {
                continue;
            }
            words.push_back({text.get(), boxAt(*at, tesseract::RIL_WORD), line,
                             at->Confidence(tesseract::RIL_WORD)});
        }
    }
    api.Clear();
    return words;
}

}  // namespace norvane::server
