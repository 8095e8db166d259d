/*
 * Builds JSON text by hand: a string is copied byte by byte with escapes, a number goes through
 * snprintf into a fixed buffer.
 */
#include "json_text.h"

#include <cmath>
#include <cstdio>

namespace zorvik::tool {

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    // Unsigned, so the bytes of UTF-8 letters, from 0x80 up, are not taken for control characters.
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string jsonNumber(double value) {
    if (!std::isfinite(value)) return "null";
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

}  // namespace zorvik::tool
