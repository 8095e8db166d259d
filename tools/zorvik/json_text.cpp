#include "json_text.h"

#include <cmath>
#include <cstdio>

namespace zorvik::tool {

namespace {

// Bytes of the well-formed UTF-8 sequence at `at`, or 0 when there is none
// (a stray continuation byte, a cut or overlong sequence, a surrogate or a
// value above U+10FFFF).
std::size_t utf8Sequence(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
    const unsigned lead = byte(at);
    std::size_t length = 0;
    unsigned low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
    else return 0;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    return length;
}

}  // namespace

// Text that is not UTF-8 (a file name's raw bytes, a chunk tag) still makes
// valid JSON: each byte outside a well-formed sequence is written as the
// escape \udcXX of its value, the form Python's "surrogateescape" gives and
// takes, so that os.fsencode() recovers the exact bytes.
std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (std::size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        const std::size_t length = utf8Sequence(text, at);
        char escaped[8];
        if (length == 0) {
            std::snprintf(escaped, sizeof escaped, "\\u%04x", 0xDC00u + c);
            out += escaped;
            at += 1;
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out.append(text, at, length);
        }
        at += length;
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
