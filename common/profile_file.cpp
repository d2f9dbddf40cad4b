/*
 * Adds a key to profile text in two steps without changing the text itself. findProfileSection
 * walks the lines once and notes where a new key belongs and which message numbers are taken;
 * profileKeyLines then builds the bytes for that spot. Both need the same text, because insertAt
 * is an offset into it.
 */
#include "common/profile_file.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace norvane {

namespace {

std::string_view trimmed(std::string_view text) {
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        // tolower is undefined for negative values, which a plain char above 127 can have, hence
        // the casts.
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// The section name of a header line, or nothing for any other line.
std::optional<std::string_view> headerName(std::string_view line) {
    line = trimmed(line);
    if (line.size() < 2 || line.front() != '[') {
        return std::nullopt;
    }
    const auto close = line.find(']');
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    // Anything after the bracket is ignored: "[ Mail ] x" gives "Mail".
    return trimmed(line.substr(1, close - 1));
}

}  // namespace

std::optional<std::uint32_t> messageKeyNumber(std::string_view key) {
    constexpr std::string_view kPrefix = "message";
    if (key.size() <= kPrefix.size() ||
        !equalsIgnoringCase(key.substr(0, kPrefix.size()), kPrefix)) {
        return std::nullopt;
    }
    const auto digits = key.substr(kPrefix.size());
    if (digits.front() == '0') {
        return std::nullopt;
    }
    std::uint32_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // The rest must be digits to its end and fit 32 bits: "message12a" stops early and
    // "message4294967296" overflows, so both give nothing.
    if (error != std::errc{} || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return number;
}

ProfileSection findProfileSection(std::string_view text, std::string_view section) {
    ProfileSection result;
    result.insertAt = text.size();
    bool inside = false;
    std::size_t position = 0;
    while (position < text.size()) {
        const auto newline = text.find('\n', position);
        const std::size_t next = newline == std::string_view::npos ? text.size() : newline + 1;
        const auto line = text.substr(position, next - position);
        if (const auto name = headerName(line)) {
            // The next header ends the scan, so a second section of the same name is not read.
            if (inside) {
                break;
            }
            inside = !result.found && equalsIgnoringCase(*name, section);
            if (inside) {
                result.found = true;
                result.insertAt = next;
            }
        } else if (inside && !trimmed(line.substr(0, line.find('\n'))).empty()) {
            // Blank lines do not move the offset: in "[a]\r\nk=1\r\n\r\n[b]" it goes from 5 after
            // the header to 10 after the key, and the new key lands before the blank line.
            result.insertAt = next;
            const auto equals = line.find('=');
            if (equals != std::string_view::npos) {
                if (const auto number = messageKeyNumber(trimmed(line.substr(0, equals)))) {
                    result.messageNumbers.insert(*number);
                }
            }
        }
        position = next;
    }
    return result;
}

std::string profileKeyLines(const ProfileSection& found, std::string_view text,
                            std::string_view section, std::string_view key,
                            std::string_view value) {
    std::string lines;
    // Only a last line without a newline makes this true; the key would otherwise be glued to that
    // line. Empty text needs no break.
    const bool needsLineEnd = found.insertAt > 0 && text[found.insertAt - 1] != '\n';
    if (needsLineEnd) {
        lines += "\r\n";
    }
    if (!found.found) {
        lines.append("[").append(section).append("]\r\n");
    }
    lines.append(key).append("=").append(value).append("\r\n");
    return lines;
}

}  // namespace norvane
