#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace norvane::server {

// A rectangle in page pixels, from the page's top left corner.
struct PixelBox {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;

    bool operator==(const PixelBox&) const = default;
};

// One recognised word: its text (UTF-8), where it lies on the page, the box of the text line it
// belongs to (which gives the line's height and lets the words of one line share a baseline),
// and the recogniser's confidence from 0 to 100.
struct WordBox {
    std::string text;
    PixelBox box;
    PixelBox line;
    float confidence = 0;

    bool operator==(const WordBox&) const = default;
};

using PageWords = std::vector<WordBox>;

}  // namespace norvane::server
