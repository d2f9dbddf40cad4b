/*
 * Turns URL-encoded form text into a map of decoded names and values, and digit strings into small
 * integers. The text is cut at each & and every part at its first =, and the halves are decoded
 * only afterwards, so an encoded & or = inside a value does not split it. A bad escape or one
 * field too many rejects the whole text, not just that field.
 */
#include "server/web/form_fields.h"

#include <algorithm>

namespace norvane::server::web {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::optional<std::string> decoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%') {
            // Both digits must lie within the text: in "a%4" the % is at 1, and 1 + 2 reaches the
            // size 3, so it is refused.
            if (i + 2 >= text.size()) {
                return std::nullopt;
            }
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high < 0 || low < 0) {
                return std::nullopt;
            }
            // %4A gives 4 * 16 + 10 = 74, the letter J.
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

std::optional<std::map<std::string, std::string>> parseFormFields(std::string_view text,
                                                                  std::size_t maxFields) {
    std::map<std::string, std::string> fields;
    std::size_t count = 0;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('&'), text.size());
        const std::string_view part = text.substr(0, end);
        // Takes the separator away with the part; behind the last part there is none, and the
        // minimum keeps the cut within the text.
        text.remove_prefix(std::min(end + 1, text.size()));
        if (part.empty()) {
            continue;
        }
        // Empty parts, as in "a=1&&b=2", do not count, but repeated names do.
        if (++count > maxFields) {
            return std::nullopt;
        }
        const std::size_t equals = std::min(part.find('='), part.size());
        const auto name = decoded(part.substr(0, equals));
        // A part without = is a name with an empty value.
        const auto value = decoded(equals < part.size() ? part.substr(equals + 1) : "");
        if (!name || !value) {
            return std::nullopt;
        }
        fields.emplace(*name, *value);
    }
    return fields;
}

std::optional<int> smallNumber(std::string_view text) {
    // Six digits at most keep the result within 999999, so the sum below cannot overflow an int;
    // leading zeros count as digits, and a sign or a blank is refused.
    if (text.empty() || text.size() > 6 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    int value = 0;
    for (const char c : text) {
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace norvane::server::web
