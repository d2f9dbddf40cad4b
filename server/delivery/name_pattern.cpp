/*
 * Parses a pattern into a list of literal pieces and fields, and later fills that list with a
 * job's facts to give a file name or a line of text. Parsing refuses faults in the pattern itself
 * with a PatternError; for file names it also checks the shape of the whole, with a mark in place
 * of each field. What the facts bring is known only at expansion, which replaces unsuitable
 * characters and mends path components instead of refusing them.
 */
#include "server/delivery/name_pattern.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <utility>

namespace norvane::server::delivery {

namespace {

// Characters that a field stands for while the shape of a file name is checked.
constexpr char kFieldMark = '\x01';
// The slash is missing here because it parts folders in a pattern's literal text; safeValue
// replaces it in field values.
constexpr std::string_view kUnsafeInNames = "\\:*?\"<>|";
// What one field may bring into a name at most, so that a name stays within a file system's
// limit of 255 bytes.
constexpr std::size_t kLongestFieldValue = 64;

bool isControl(char c) {
    // Where char is signed, the bytes of UTF-8 characters are negative and would count as below
    // 0x20 without the cast.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
}

// For error messages: a control character in the pattern is shown as a question mark, so it cannot
// break up the message.
std::string quoted(std::string_view text) {
    std::string shown;
    for (const char c : text) {
        shown += isControl(c) ? '?' : c;
    }
    return "\"" + shown + "\"";
}

// A field's value made safe for its use: in a file name no slash, control character or character
// that shares refuse; in text no control character.
std::string safeValue(std::string_view value, NamePattern::Use use) {
    std::string safe;
    // The value is cut first and each byte then gives exactly one, so the result keeps to the
    // limit as well.
    for (const char c : value.substr(0, kLongestFieldValue)) {
        if (isControl(c)) {
            safe += use == NamePattern::Use::FileName ? '_' : ' ';
        } else if (use == NamePattern::Use::FileName &&
                   (c == '/' || kUnsafeInNames.find(c) != std::string_view::npos)) {
            // In a file name "A/B: 1" becomes "A_B_ 1"; without this a slash in a scanner's name
            // would add a folder level.
            safe += '_';
        } else {
            safe += c;
        }
    }
    return safe;
}

std::string padded(std::uint64_t number, int width) {
    std::string digits = std::to_string(number);
    // The width is a minimum: 7 at width 3 gives "007", but 1234 stays "1234", so no digits are
    // lost. Width 0 means no padding.
    if (static_cast<int>(digits.size()) < width) {
        digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
    }
    return digits;
}

// The checks of a file name on its shape: literal text with a mark for each field.
void checkFileNameShape(const std::string& shape, std::string_view pattern) {
    const auto refuse = [&](std::string_view why) {
        throw PatternError("The name pattern " + quoted(pattern) + " " + std::string(why));
    };
    // Must come first, since front() below needs a character.
    if (shape.empty()) {
        refuse("is empty");
    }
    if (shape.front() == '/') {
        refuse("is absolute: it must name a file below the destination's folder");
    }
    std::size_t start = 0;
    while (true) {
        // Takes the parts between slashes in turn, the last one included, which has no slash
        // behind it.
        const std::size_t end = shape.find('/', start);
        const std::string component =
            shape.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (component.empty()) {
            // An empty part is the last one in "a/" and has a slash behind it in "a//b", which
            // decides the message. A part made of a field alone holds its mark and so is not empty
            // here.
            refuse(end == std::string::npos ? "ends with a slash: it names no file"
                                            : "has an empty folder name (\"//\")");
        }
        // Stands before the test for a leading dot, which would catch these two as well but give
        // the wrong reason.
        if (component == "." || component == "..") {
            refuse("has a \"" + component + "\" folder: it must stay below the destination's");
        }
        if (component.front() == '.') {
            refuse(
                "has a name that begins with a dot: such files are hidden, and incomplete "
                "files are written under dot-names");
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
}

}  // namespace

// Walks the text once, gathering literal characters until a field or the end closes the run:
// "scan-{n:4}.pdf" becomes the literal "scan-", a Number of width 4 and the literal ".pdf". The
// shape grows alongside for the check at the end.
NamePattern NamePattern::parse(std::string_view text, Use use) {
    NamePattern pattern;
    pattern.text_ = std::string(text);
    pattern.use_ = use;
    const auto refuse = [&](const std::string& why) {
        throw PatternError("The name pattern " + quoted(text) + " " + why);
    };
    std::string shape;
    std::string literal;
    const auto endLiteral = [&] {
        // Fields side by side leave no empty literal between them. The clear is needed because a
        // string that was moved from may hold anything.
        if (!literal.empty()) {
            pattern.pieces_.push_back({Field::Literal, std::move(literal), 0});
            literal.clear();
        }
    };
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '}') {
            // Only braces outside a field get here, since the one that closes a field is stepped
            // over with it. The pair gives one brace, and the extra step skips its second half.
            if (at + 1 < text.size() && text[at + 1] == '}') {
                literal += '}';
                shape += '}';
                ++at;
                continue;
            }
            refuse("has a \"}\" that closes no field (write \"}}\" for a brace)");
        }
        if (c != '{') {
            if (isControl(c)) {
                refuse("holds a control character");
            }
            if (use == Use::FileName && kUnsafeInNames.find(c) != std::string_view::npos) {
                refuse("holds \"" + std::string(1, c) +
                       "\", which file systems and network shares do not all take in names");
            }
            literal += c;
            shape += c;
            continue;
        }
        // Tested before a field is looked for, so "{{{n}" is a literal brace followed by the
        // number.
        if (at + 1 < text.size() && text[at + 1] == '{') {
            literal += '{';
            shape += '{';
            ++at;
            continue;
        }
        const std::size_t close = text.find('}', at);
        if (close == std::string_view::npos) {
            refuse("has a \"{\" that is never closed (write \"{{\" for a brace)");
        }
        std::string_view field = text.substr(at + 1, close - at - 1);
        // Leaves the index on the closing brace, and the loop's own step moves past it.
        at = close;
        // The literal before the field has to be in the list first, because expansion follows the
        // order of the pieces.
        endLiteral();
        // Literal text cannot hold this mark, since control characters are refused above.
        shape += kFieldMark;
        int width = 0;
        if (const std::size_t colon = field.find(':'); colon != std::string_view::npos) {
            const std::string_view digits = field.substr(colon + 1);
            const auto [end, error] =
                std::from_chars(digits.data(), digits.data() + digits.size(), width);
            // from_chars stops at the first character that is no digit, so "4x" is caught by where
            // it ended, an empty width by the error, and 0 or 13 by the range.
            if (error != std::errc() || end != digits.data() + digits.size() || width < 1 ||
                width > 12) {
                refuse("gives {" + std::string(field) + "} a width that is no number of 1 to 12");
            }
            field = field.substr(0, colon);
            // By now the field is cut down to its name, which is also what the comparisons below
            // expect.
            if (field != "n" && field != "page") {
                refuse("gives a width to {" + std::string(field) +
                       "}: only {n} and {page} take one");
            }
        }
        if (field == "n") {
            pattern.pieces_.push_back({Field::Number, {}, width});
        } else if (field == "page") {
            pattern.pieces_.push_back({Field::Page, {}, width});
        } else if (field == "scanner") {
            pattern.pieces_.push_back({Field::Scanner, {}, 0});
        } else if (field == "destination") {
            pattern.pieces_.push_back({Field::Destination, {}, 0});
        } else {
            // A run of date and time parts: {yyyy}, {HHMMSS}, {yyyymmdd}...
            static constexpr std::array<std::pair<std::string_view, Field>, 7> kParts = {{
                {"yyyy", Field::Year4},
                {"yy", Field::Year2},
                {"mm", Field::Month},
                {"dd", Field::Day},
                {"HH", Field::Hour},
                {"MM", Field::Minute},
                {"SS", Field::Second},
            }};
            if (field.empty()) {
                refuse("has an empty field \"{}\" (write \"{{}}\" for braces)");
            }
            std::string_view rest = field;
            while (!rest.empty()) {
                // The first match in table order wins, so "yyyy" has to stand before "yy", or a
                // full year would be read as two short ones. "yyyymmdd" gives Year4, Month and
                // Day. Case matters: "mm" is the month, "MM" the minute.
                const auto part = std::find_if(kParts.begin(), kParts.end(), [&](const auto& p) {
                    return rest.starts_with(p.first);
                });
                if (part == kParts.end()) {
                    refuse("has an unknown field {" + std::string(field) +
                           "}: the fields are yyyy, yy, mm, dd, HH, MM, SS, n, page, scanner "
                           "and destination");
                }
                pattern.pieces_.push_back({part->second, {}, 0});
                rest.remove_prefix(part->first.size());
            }
        }
    }
    // Keeps the text behind the last field, or the whole text where there is no field.
    endLiteral();
    // A line of text has no such shape to keep: it may be empty, begin with a dot or hold slashes.
    if (use == Use::FileName) {
        checkFileNameShape(shape, text);
    }
    return pattern;
}

// Without {page}, names for different pages of a job come out the same when the other facts are
// equal.
bool NamePattern::usesPage() const {
    return std::any_of(pieces_.begin(), pieces_.end(),
                       [](const Piece& piece) { return piece.field == Field::Page; });
}

std::string NamePattern::expand(const NameFacts& facts) const {
    std::string name;
    for (const Piece& piece : pieces_) {
        switch (piece.field) {
            case Field::Literal:
                name += piece.text;
                break;
            case Field::Year4:
                // tm_year counts from 1900, so 2027 is held as 127.
                name += padded(static_cast<std::uint64_t>(facts.time.tm_year + 1900), 4);
                break;
            case Field::Year2:
                name += padded(static_cast<std::uint64_t>((facts.time.tm_year + 1900) % 100), 2);
                break;
            case Field::Month:
                // tm_mon counts from 0, so January becomes "01".
                name += padded(static_cast<std::uint64_t>(facts.time.tm_mon + 1), 2);
                break;
            case Field::Day:
                name += padded(static_cast<std::uint64_t>(facts.time.tm_mday), 2);
                break;
            case Field::Hour:
                name += padded(static_cast<std::uint64_t>(facts.time.tm_hour), 2);
                break;
            case Field::Minute:
                name += padded(static_cast<std::uint64_t>(facts.time.tm_min), 2);
                break;
            case Field::Second:
                name += padded(static_cast<std::uint64_t>(facts.time.tm_sec), 2);
                break;
            case Field::Number:
                name += padded(facts.number, piece.width);
                break;
            case Field::Page:
                // A negative page counts as 0; cast to an unsigned type as it is, it would become
                // a huge number.
                name += padded(static_cast<std::uint64_t>(std::max(facts.page, 0)), piece.width);
                break;
            case Field::Scanner:
                // Facts are cleaned here, whereas literal pieces go in as they are because parsing
                // has checked them.
                name += safeValue(facts.scanner, use_);
                break;
            case Field::Destination:
                name += safeValue(facts.destination, use_);
                break;
        }
    }
    // The mending below is for paths only and would change a line of text that begins with a dot
    // or holds "//".
    if (use_ == Use::Text) {
        return name;
    }
    // A field may have left a name or folder empty, or begun it with a dot.
    std::string safe;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = name.find('/', start);
        std::string component =
            name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // For "{scanner}/{n}" with an empty scanner name and number 7 the name is "/7", an
        // absolute path; the underscore makes it "_/7".
        if (component.empty()) {
            component = "_";
        } else if (component.front() == '.') {
            // Changing the first character is enough: ".." becomes "_.", which no longer leads out
            // of the folder, and ".scan" becomes "_scan", which is not hidden.
            component.front() = '_';
        }
        safe += component;
        if (end == std::string::npos) {
            break;
        }
        safe += '/';
        start = end + 1;
    }
    return safe;
}

}  // namespace norvane::server::delivery
