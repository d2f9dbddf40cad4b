/*
 * Writes recognition results as single text lines and reads them back. A line is a tag, then
 * numbers each followed by one blank, then free text that runs to the end and may hold blanks
 * itself. The writer and the parser of a kind share the tag and must keep the same field order.
 */
#include "server/documents/ocr_worker_messages.h"

#include <charconv>
#include <cstdio>

namespace norvane::server {

namespace {

constexpr std::string_view kScript = "script ";
constexpr std::string_view kWord = "word ";

// Reads the next number of `line` after the blank that ends the previous one.
template <typename Number>
bool take(std::string_view& line, Number& value) {
    const char* end = line.data() + line.size();
    const auto [next, error] = std::from_chars(line.data(), end, value);
    // The blank is required, so a number that ends the line fails, as does one out of range for
    // its type; `12 34 x` gives 12 and leaves `34 x`.
    if (error != std::errc() || next == end || *next != ' ') {
        return false;
    }
    line.remove_prefix(static_cast<std::size_t>(next - line.data()) + 1);
    return true;
}

// A failure leaves `line` partly read, so callers give up the whole line.
bool takeBox(std::string_view& line, PixelBox& box) {
    return take(line, box.left) && take(line, box.top) && take(line, box.width) &&
           take(line, box.height);
}

std::string boxText(const PixelBox& box) {
    return std::to_string(box.left) + " " + std::to_string(box.top) + " " +
           std::to_string(box.width) + " " + std::to_string(box.height);
}

std::string confidenceText(float confidence) {
    // Two decimals are kept: 93.456 is read back as 93.46.
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(confidence));
    return text;
}

}  // namespace

std::string scriptLine(const PageScript& script) {
    return std::string(kScript) + std::to_string(script.quarterTurns) + " " +
           confidenceText(script.orientationConfidence) + " " +
           confidenceText(script.scriptConfidence) + " " + script.script;
}

std::string wordLine(const WordBox& word) {
    return std::string(kWord) + boxText(word.box) + " " + boxText(word.line) + " " +
           confidenceText(word.confidence) + " " + word.text;
}

std::optional<PageScript> parseScriptLine(std::string_view line) {
    if (!line.starts_with(kScript)) {
        return std::nullopt;
    }
    line.remove_prefix(kScript.size());
    PageScript script;
    // The script's name must not be empty, and only 0 to 3 quarter turns pass.
    if (!take(line, script.quarterTurns) || !take(line, script.orientationConfidence) ||
        !take(line, script.scriptConfidence) || line.empty() || script.quarterTurns < 0 ||
        script.quarterTurns > 3) {
        return std::nullopt;
    }
    script.script = line;
    return script;
}

std::optional<WordBox> parseWordLine(std::string_view line) {
    if (!line.starts_with(kWord)) {
        return std::nullopt;
    }
    line.remove_prefix(kWord.size());
    WordBox word;
    // A word without text is refused; the box sizes are not checked here.
    if (!takeBox(line, word.box) || !takeBox(line, word.line) || !take(line, word.confidence) ||
        line.empty()) {
        return std::nullopt;
    }
    word.text = line;
    return word;
}

}  // namespace norvane::server
