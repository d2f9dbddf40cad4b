#include "server/web/json_text.h"

#include <cstdio>

namespace norvane::server::web {

std::string jsonQuoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                // Control characters, and '<' so that no "</script>" can appear in a page that
                // shows the document.
                if (static_cast<unsigned char>(c) < 0x20 || c == '<') {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x",
                                  static_cast<unsigned char>(c));
                    out += escaped;
                } else {
                    // Bytes from 0x80 on pass unchanged, so UTF-8 text stays as it is. The cast to
                    // unsigned char in the test keeps them from counting as negative and being
                    // escaped.
                    out += c;
                }
        }
    }
    return out + "\"";
}

}  // namespace norvane::server::web
