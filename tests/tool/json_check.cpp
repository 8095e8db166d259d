/*
 * Turns JSON text into a tree of JsonValue by recursive descent, with a single position that moves
 * forward through the text. The first character of a value decides its form, and arrays and
 * objects call the same method again for what they contain. Each step returns false on the first
 * error and leaves the position and the half-filled value as they are. The entry function then
 * drops both, and it also refuses text that goes on after the value.
 */
#include "json_check.h"

#include <cstdlib>

namespace zorvik::test {
namespace {

struct Parser {
    // A reference, so the text must outlive the parser; strtod below also reads straight from its
    // buffer.
    const std::string& s;
    std::size_t at = 0;

    void space() {
        while (at < s.size() && (s[at] == ' ' || s[at] == '\n' || s[at] == '\t' || s[at] == '\r')) ++at;
    }
    bool literal(const char* word) {
        const std::string w(word);
        // compare stops at the end of the text, so a cut word such as "tru" is a mismatch and not
        // a read past the end.
        if (s.compare(at, w.size(), w) != 0) return false;
        at += w.size();
        return true;
    }
    bool string(std::string& out) {
        if (at >= s.size() || s[at] != '"') return false;
        ++at;
        while (at < s.size() && s[at] != '"') {
            // JSON wants control characters escaped. The cast is needed where char is signed:
            // UTF-8 bytes from 0x80 up would be negative there and be refused.
            if (static_cast<unsigned char>(s[at]) < 0x20) return false;
            if (s[at] == '\\') {
                ++at;
                if (at >= s.size()) return false;
                const char e = s[at];
                if (e == 'u') {
                    if (at + 4 >= s.size()) return false;
                    out += static_cast<char>(std::strtol(s.substr(at + 1, 4).c_str(), nullptr, 16));
                    at += 4;
                } else if (std::string("\"\\/bfnrt").find(e) != std::string::npos) {
                    out += e == 'n' ? '\n' : e == 't' ? '\t' : e;
                } else {
                    return false;
                }
                ++at;
            } else {
                out += s[at++];
            }
        }
        // The loop also ends when the text runs out, which means the closing quote is missing.
        if (at >= s.size()) return false;
        ++at;
        return true;
    }
    // The value passed in must be freshly made: false and null below set little or nothing and
    // rely on the defaults.
    bool value(JsonValue& v) {
        space();
        if (at >= s.size()) return false;
        const char c = s[at];
        if (c == '{') {
            v.kind = JsonValue::Kind::Object;
            ++at;
            space();
            // The empty object is handled before the loop, so the loop can insist on a key. That
            // is what refuses a trailing comma, as in {"a":1,}.
            if (at < s.size() && s[at] == '}') return ++at, true;
            while (true) {
                space();
                std::string key;
                if (!string(key)) return false;
                space();
                if (at >= s.size() || s[at++] != ':') return false;
                // The count comes first because members[key] creates the entry; in the other order
                // every key would look like a duplicate.
                if (v.members.count(key) || !value(v.members[key])) return false;
                space();
                if (at < s.size() && s[at] == ',') { ++at; continue; }
                if (at < s.size() && s[at] == '}') return ++at, true;
                return false;
            }
        }
        if (c == '[') {
            v.kind = JsonValue::Kind::Array;
            ++at;
            space();
            if (at < s.size() && s[at] == ']') return ++at, true;
            while (true) {
                v.items.emplace_back();
                if (!value(v.items.back())) return false;
                space();
                if (at < s.size() && s[at] == ',') { ++at; continue; }
                if (at < s.size() && s[at] == ']') return ++at, true;
                return false;
            }
        }
        if (c == '"') {
            v.kind = JsonValue::Kind::String;
            return string(v.text);
        }
        if (literal("true")) { v.kind = JsonValue::Kind::Bool; v.boolean = true; return true; }
        if (literal("false")) { v.kind = JsonValue::Kind::Bool; return true; }
        if (literal("null")) return true;
        const char* begin = s.c_str() + at;
        char* end = nullptr;
        v.number = std::strtod(begin, &end);
        // strtod alone would also take "+1", "inf" or "nan", so the first character must be a
        // minus sign or a digit.
        if (end == begin || !(c == '-' || (c >= '0' && c <= '9'))) return false;
        v.kind = JsonValue::Kind::Number;
        at += static_cast<std::size_t>(end - begin);
        return true;
    }
};

}  // namespace

std::optional<JsonValue> parseJson(const std::string& text) {
    Parser parser{text};
    JsonValue v;
    if (!parser.value(v)) return std::nullopt;
    parser.space();
    // For "1 2" the value ends at 1 and the blank is skipped, but the position is 2 of 3, so the
    // text is refused.
    if (parser.at != text.size()) return std::nullopt;
    return v;
}

}  // namespace zorvik::test
