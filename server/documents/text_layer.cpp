/*
 * Builds the PDF objects that lay recognised words invisibly over a page, so that its text can be
 * searched and selected. Words become UTF-16 units, which serve directly as the font's two-byte
 * codes, and the ToUnicode map gives each code back as the same character. Every word is stretched
 * to its box by its own text matrix, so the font needs no real glyph shapes or widths. The matrix
 * relies on the advance and descent that the font objects declare, so both sides must use the same
 * constants.
 */
#include "server/documents/text_layer.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace norvane::server {

namespace {

constexpr std::uint16_t kReplacement = 0xFFFD;
// Each code advances by this many thousandths of the font size; the font's box runs from the
// descent to the ascent, so that a line's box is covered from its bottom to its top.
constexpr int kAdvance = 500;
// Ascent less descent is 1000, a full font size, so a size equal to the line's height covers the
// line exactly.
constexpr int kAscent = 800;
constexpr int kDescent = -200;
// A ToUnicode range may not cross the last byte of its codes, and a block holds at most 100.
constexpr int kRangesPerBlock = 100;

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    std::string out = text;
    while (out.back() == '0') {
        out.pop_back();
    }
    if (out.back() == '.') {
        out.pop_back();
    }
    return out == "-0" ? "0" : out;
}

// Four digits a unit, high byte first, to match the two-byte code space: 0x0416 is written 0416.
std::string hexUnits(const std::vector<std::uint16_t>& units) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex = "<";
    for (const std::uint16_t unit : units) {
        for (int shift = 12; shift >= 0; shift -= 4) {
            hex += kDigits[(unit >> shift) & 0xF];
        }
    }
    return hex + ">";
}

// compressBound gives room for the worst case. `size` goes in as that room and comes back as the
// length used, to which the string is then cut.
std::string deflated(std::string_view data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                  reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
                  Z_BEST_COMPRESSION) != Z_OK) {
        throw std::runtime_error("Cannot compress a page's text");
    }
    out.resize(size);
    return out;
}

std::string reference(int object) {
    return std::to_string(object) + " 0 R";
}

std::string toUnicodeMap() {
    std::vector<std::string> ranges;
    // One range for each high byte, mapped to itself: 0400 to 04FF start at 0400.
    for (int high = 0; high <= 0xFF; ++high) {
        if (high >= 0xD8 && high <= 0xDF) {
            continue;  // surrogates: never written
        }
        char range[32];
        std::snprintf(range, sizeof range, "<%02X00> <%02XFF> <%02X00>\n", high, high, high);
        ranges.emplace_back(range);
    }
    std::string map =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    // The 248 ranges left without the surrogates go out in blocks of 100, 100 and 48.
    for (std::size_t start = 0; start < ranges.size(); start += kRangesPerBlock) {
        const std::size_t end = std::min(ranges.size(), start + kRangesPerBlock);
        map += std::to_string(end - start) + " beginbfrange\n";
        for (std::size_t i = start; i < end; ++i) {
            map += ranges[i];
        }
        map += "endbfrange\n";
    }
    return map + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

}  // namespace

// Each unit returned is one code in the font, so their number also sets the word's width in
// textLayerOperators.
std::vector<std::uint16_t> utf16Units(std::string_view text) {
    std::vector<std::uint16_t> units;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int length = lead < 0x80           ? 1
                           : (lead >> 5) == 0x6  ? 2
                           : (lead >> 4) == 0xE  ? 3
                           : (lead >> 3) == 0x1E ? 4
                                                 : 0;
        // The lead byte's payload bits; each following byte adds six more, so D0 96 gives 0x10,
        // then 0x416.
        std::uint32_t code = length == 1   ? lead
                             : length == 2 ? lead & 0x1F
                             : length == 3 ? lead & 0x0F
                                           : lead & 0x07;
        bool valid = length > 0 && i + static_cast<std::size_t>(length) <= text.size();
        for (int k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        // Only one byte is skipped, so reading picks up again at the next good lead byte; a
        // three-byte character cut after two bytes gives two replacements.
        if (!valid) {
            units.push_back(kReplacement);
            ++i;
            continue;
        }
        // A character above FFFF would need a surrogate pair, which the ToUnicode map leaves out,
        // so it becomes a single replacement and all its bytes are passed over.
        const bool overlong = (length == 2 && code < 0x80) || (length == 3 && code < 0x800);
        const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
        units.push_back(code > 0xFFFF || overlong || surrogate ? kReplacement
                                                               : static_cast<std::uint16_t>(code));
        i += static_cast<std::size_t>(length);
    }
    return units;
}

// The objects refer to each other by position: the caller must number them `first` to `first` + 3
// in this order (font, descendant font, descriptor, ToUnicode map).
std::vector<std::string> textLayerFontObjects(int first) {
    const std::string name = "/NorvaneInvisibleText";
    return {
        "<< /Type /Font /Subtype /Type0 /BaseFont " + name +
            " /Encoding /Identity-H /DescendantFonts [" + reference(first + 1) + "] /ToUnicode " +
            reference(first + 3) + " >>",
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont " + name +
            " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
            " /FontDescriptor " +
            reference(first + 2) + " /DW " + std::to_string(kAdvance) +
            " /CIDToGIDMap /Identity >>",
        "<< /Type /FontDescriptor /FontName " + name + " /Flags 5 /FontBBox [0 " +
            std::to_string(kDescent) + " " + std::to_string(kAdvance) + " " +
            std::to_string(kAscent) + "] /ItalicAngle 0 /Ascent " + std::to_string(kAscent) +
            " /Descent " + std::to_string(kDescent) + " /CapHeight " +
            std::to_string(kAscent - 100) + " /StemV 80 >>",
        streamObject(deflated(toUnicodeMap()), "/Filter /FlateDecode"),
    };
}

// `fontObject` is the first of textLayerFontObjects; the resource name must be the one
// textLayerOperators selects.
std::string textLayerFontEntry(int fontObject) {
    return "/Font << " + std::string(kTextLayerFontResource) + " " + reference(fontObject) + " >>";
}

// /Length counts `data` alone, not the line break before endstream. `extraEntries` go inside the
// dictionary as they are.
std::string streamObject(std::string_view data, std::string_view extraEntries) {
    std::string body = "<< /Length " + std::to_string(data.size());
    if (!extraEntries.empty()) {
        body += " " + std::string(extraEntries);
    }
    body += " >>\nstream\n";
    body += data;
    return body + "\nendstream";
}

std::string textLayerOperators(const PageWords& words, const TextLayerPage& page) {
    if (words.empty() || page.widthPixels <= 0 || page.heightPixels <= 0) {
        return {};
    }
    const double pointsPerPixelX = page.widthPoints / page.widthPixels;
    const double pointsPerPixelY = page.heightPoints / page.heightPixels;
    // Mode 3 neither fills nor strokes the text. The font size is 1 because each word's matrix
    // carries the real size.
    std::string text = "BT\n3 Tr\n" + std::string(kTextLayerFontResource) + " 1 Tf\n";
    for (const WordBox& word : words) {
        const std::vector<std::uint16_t> units = utf16Units(word.text);
        // Skipping these also keeps the division for `scale` from having a zero divisor.
        if (units.empty() || word.box.width <= 0 || word.box.height <= 0) {
            continue;
        }
        // The line's box gives words of one line the same size and baseline, whatever their own
        // heights.
        const PixelBox& line = word.line.height > 0 ? word.line : word.box;
        const double size = line.height * pointsPerPixelY;
        // PDF measures up from the page's foot, pixels down from its top. On a page of 720 points
        // and 3000 pixels, a line at 500 and 50 high has size 12, bottom 588 and baseline 590.4.
        const double bottom = page.heightPoints - (line.top + line.height) * pointsPerPixelY;
        const double baseline = bottom - size * kDescent / 1000.0;
        const double width = word.box.width * pointsPerPixelX;
        // The horizontal scale makes the advances add up to the box's width: five units advance
        // 2.5 at size 1, so a word 60 points wide gets 24.
        const double scale = width / (static_cast<double>(units.size()) * kAdvance / 1000.0);
        text += number(scale) + " 0 0 " + number(size) + " " +
                number(word.box.left * pointsPerPixelX) + " " + number(baseline) + " Tm " +
                hexUnits(units) + " Tj\n";
    }
    return text + "ET\n";
}

// With no words the operators are empty, and the result is still a complete stream object.
std::string textLayerContent(const PageWords& words, const TextLayerPage& page) {
    return streamObject(deflated(textLayerOperators(words, page)), "/Filter /FlateDecode");
}

}  // namespace norvane::server
