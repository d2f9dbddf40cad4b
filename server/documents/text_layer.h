#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "server/documents/word_box.h"

namespace norvane::server {

// The invisible text a PDF page carries over its scanned image, so that the page can be searched
// and its words selected where they stand, while what is seen stays the image alone (text render
// mode 3: neither filled nor stroked). A PDF writer adds, once per document, the objects of the
// font the words are set in, and to each page a second content stream after the image's and the
// font in its resources.
//
// The font is a composite font of two-byte codes that are the words' UTF-16 units (Identity-H),
// with a ToUnicode map that gives each code back as itself, so that a reader extracts exactly the
// recognised text, Cyrillic as well as Latin. It has no glyphs embedded: invisible text shows
// none, and each code advances by half its size, from which a word's horizontal scale is set so
// that it spans its box.

// How many objects the font takes.
inline constexpr int kTextLayerFontObjectCount = 4;
// The font's name in a page's resources.
inline constexpr std::string_view kTextLayerFontResource = "/NvText";

// The bodies of the font's objects (what goes between "N 0 obj" and "endobj"), to be numbered
// `first` to `first` + kTextLayerFontObjectCount - 1; the first is the font that pages name.
std::vector<std::string> textLayerFontObjects(int first);

// The entry of a page's /Resources dictionary that names the font at `fontObject`:
// "/Font << /NvText 7 0 R >>".
std::string textLayerFontEntry(int fontObject);

// The page the words lie on: its image in pixels (where the word boxes are) and its size in
// points (the page's MediaBox, from the origin).
struct TextLayerPage {
    std::int32_t widthPixels = 0;
    std::int32_t heightPixels = 0;
    double widthPoints = 0;
    double heightPoints = 0;
};

// A stream object's body: its dictionary, "stream", the data and "endstream".
std::string streamObject(std::string_view data, std::string_view extraEntries = {});

// The page's text content stream for `words` (Flate-compressed, as a whole object body); a
// stream with no text when there are no words. Each word is set on its line's baseline at the
// line's height, from its box's left edge to its right one.
std::string textLayerContent(const PageWords& words, const TextLayerPage& page);

// The same, uncompressed, for tests and for writers that compress streams themselves.
std::string textLayerOperators(const PageWords& words, const TextLayerPage& page);

// The UTF-16 units of UTF-8 `text` (malformed bytes and characters beyond the first 65536
// become U+FFFD, which extracts as the replacement character).
std::vector<std::uint16_t> utf16Units(std::string_view text);

}  // namespace norvane::server
