#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "server/documents/ocr_engine.h"
#include "server/documents/word_box.h"

namespace norvane::server {

// What passes between the server and an OCR worker (ocr_worker.h). A request is a fixed head,
// the language's name and the page's 8-bit gray rows, unpadded; the worker's answer is text, one
// item a line, so that words (which hold no line break) need no escaping:
//   script TURNS ORIENTATION-CONFIDENCE SCRIPT-CONFIDENCE NAME   (detection found a script)
//   word LEFT TOP WIDTH HEIGHT LINE-LEFT LINE-TOP LINE-WIDTH LINE-HEIGHT CONFIDENCE TEXT
//   done                      (the answer is complete)
//   failed memory             (the page did not fit the worker's memory limit; it ends)
//   failed TEXT               (the request could not be served)

enum class OcrRequestKind : std::uint32_t { DetectScript = 1, Recognise = 2 };

struct OcrRequestHead {
    static constexpr std::uint32_t kMagic = 0x52434f4e;  // "NOCR"
    std::uint32_t magic = kMagic;
    OcrRequestKind kind = OcrRequestKind::Recognise;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t dpi = 0;
    std::uint32_t languageBytes = 0;
};

// The longest language request a worker reads ("eng+rus" and the like).
inline constexpr std::uint32_t kMaxLanguageBytes = 64;

inline constexpr std::string_view kAnswerDone = "done";
inline constexpr std::string_view kAnswerFailed = "failed ";
inline constexpr std::string_view kFailedMemory = "memory";

std::string scriptLine(const PageScript& script);
std::string wordLine(const WordBox& word);

// One answer line read back; nothing for a line that is neither.
std::optional<PageScript> parseScriptLine(std::string_view line);
std::optional<WordBox> parseWordLine(std::string_view line);

}  // namespace norvane::server
