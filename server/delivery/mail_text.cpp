/*
 * Puts text and times into the form mail headers need. Printable ASCII passes unchanged; other
 * text is cut into runs of whole UTF-8 characters, each encoded in base64 as a word of its own.
 * Dates are in local time with fixed English day and month names, so the locale does not change
 * them.
 */
#include "server/delivery/mail_text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace norvane::server::delivery {

namespace {

std::string base64(std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = std::min<std::size_t>(3, bytes.size() - i);
        unsigned value = 0;
        for (std::size_t j = 0; j < 3; ++j) {
            value = value << 8 | (j < left ? static_cast<unsigned char>(bytes[i + j]) : 0u);
        }
        for (std::size_t j = 0; j < 4; ++j) {
            // With n bytes left, n + 1 digits carry data and the rest are padding: the single byte
            // "M" gives the value 0x4d0000, digits 19 and 16, and so "TQ==".
            out += j <= left ? kAlphabet[(value >> (18 - 6 * j)) & 63] : '=';
        }
    }
    return out;
}

// The length of the UTF-8 character that begins with `lead` (1 for a stray byte).
std::size_t characterLength(unsigned char lead) {
    if (lead >= 0xf0 && lead < 0xf8) {
        return 4;
    }
    if (lead >= 0xe0) {
        return lead < 0xf0 ? 3 : 1;
    }
    return lead >= 0xc0 ? 2 : 1;
}

}  // namespace

std::string headerText(std::string_view text) {
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) {
        // Control characters count as not plain, so a line break in the text is encoded too and
        // cannot start another header line.
        return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7f;
    });
    if (ascii) {
        return std::string(text);
    }
    // 45 bytes make 60 characters of base64, which with "=?UTF-8?B?" and "?=" stay within 75.
    constexpr std::size_t kChunk = 45;
    std::string encoded;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = at;
        while (end < text.size()) {
            const std::size_t length = characterLength(static_cast<unsigned char>(text[end]));
            // With 44 bytes taken, a character of two would make 46 and so begins the next word. A
            // character has at most 4 bytes, so each word takes at least one and the outer loop
            // moves on.
            if (end + length - at > kChunk) {
                break;
            }
            // A character cut off at the end of the text claims more bytes than there are; the end
            // is held to the text's size.
            end = std::min(end + length, text.size());
        }
        if (!encoded.empty()) {
            // A long header goes on in a line that begins with a blank, and readers drop the blank
            // between two encoded words.
            encoded += "\r\n ";
        }
        encoded += "=?UTF-8?B?" + base64(text.substr(at, end - at)) + "?=";
        at = end;
    }
    return encoded;
}

std::string mailDate(std::time_t time) {
    std::tm local{};
    ::localtime_r(&time, &local);
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Seconds become minutes, and the sign is printed apart from the digits: -12600 gives -210 and
    // so "-0330".
    const long offset = local.tm_gmtoff / 60;
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld",
                  kDays[local.tm_wday], local.tm_mday, kMonths[local.tm_mon], local.tm_year + 1900,
                  local.tm_hour, local.tm_min, local.tm_sec, offset < 0 ? '-' : '+',
                  std::labs(offset) / 60, std::labs(offset) % 60);
    return text;
}

}  // namespace norvane::server::delivery
