/*
 * Turns the command-line parser's error texts into the tool's own wording. parseErrorText tries
 * patterns for whole messages first, then splits "NAME: rest" and passes it to optionText. A text
 * that fits no pattern comes back unchanged, so a change in the parser's wording costs only the
 * nicer message. The pieces are views into the parser's text and are copied into strings before
 * they are returned.
 */
#include "parse_messages.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace zorvik::tool {
namespace {

// "0.200000" as "0.2": the parser prints range bounds with std::to_string.
std::string shortNumber(std::string_view text) {
    const std::string copy(text);
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    // Text that is not a number from end to end is returned as it came.
    if (end == copy.c_str() || *end != '\0') return copy;
    char out[32];
    std::snprintf(out, sizeof out, "%g", value);
    return out;
}

// Splits "A<separator>B" at the first separator; false when there is none.
bool splitAt(std::string_view text, std::string_view separator, std::string_view& before, std::string_view& after) {
    const std::size_t at = text.find(separator);
    if (at == std::string_view::npos) return false;
    before = text.substr(0, at);
    after = text.substr(at + separator.size());
    return true;
}

bool endsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The texts of the option NAME ("--bits: ..."), or "" when not known.
std::string optionText(std::string_view name, std::string_view rest) {
    std::string_view a, b;
    const std::string option(name);
    // "--bits: At Most 1 required but received 2" becomes "--bits is given 2 times; give it once".
    if (splitAt(rest, "At Most ", a, rest) && a.empty() && splitAt(rest, " required but received ", a, b)) {
        const std::string times = a == "1" ? "once" : "at most " + std::string(a) + " times";
        return option + " is given " + std::string(b) + " times; give it " + times;
    }
    if (endsWith(rest, " missing") && rest.find(" required ") != std::string_view::npos) return option + " needs a value";
    // "Value 9 not in range 0.200000 to 5.000000" becomes "9 is outside 0.2 to 5" after the
    // option's name.
    if (splitAt(rest, "Value ", a, rest) && a.empty() && splitAt(rest, " not in range ", a, b)) {
        std::string_view low, high;
        if (splitAt(b, " to ", low, high)) {
            return option + ": " + std::string(a) + " is outside " + shortNumber(low) + " to " + shortNumber(high);
        }
    }
    // "12 not in {8,16}" becomes "12 is not one of 8, 16".
    if (splitAt(rest, " not in {", a, b) && endsWith(b, "}")) {
        std::string choices;
        for (const char c : b.substr(0, b.size() - 1)) choices += c == ',' ? std::string(", ") : std::string(1, c);
        return option + ": " + std::string(a) + " is not one of " + choices;
    }
    return {};
}

}  // namespace

std::string parseErrorText(const std::string& parserText) {
    const std::string_view text = parserText;
    std::string_view a, b;
    if (text == "A subcommand is required") return "name a command: decode, play, info or encode";
    if (splitAt(text, "Could not convert: ", a, b) && a.empty() && splitAt(b, " = ", a, b)) {
        return std::string(a) + ": cannot take \"" + std::string(b) + "\"";
    }
    if (splitAt(text, " not expected: ", a, b) && a.rfind("The following argument", 0) == 0) {
        if (b.find(' ') == std::string_view::npos) return "unexpected argument \"" + std::string(b) + "\"";
        return "unexpected arguments: " + std::string(b);
    }
    // " is required" is 12 characters long. The first space must be the one that starts it, so
    // only a single-word name matches.
    if (endsWith(text, " is required") && text.find(' ') == text.size() - 12) {
        const std::string_view name = text.substr(0, text.size() - 12);
        if (name == "inputs" || name == "input") return "missing the input (a file, or - for standard input)";
        return "missing " + std::string(name);
    }
    if (splitAt(text, " excludes ", a, b)) return std::string(a) + " and " + std::string(b) + " exclude each other";
    if (splitAt(text, ": ", a, b)) {
        // An empty result means optionText knew no pattern, as with the messages of isNumber(),
        // which pass through as they are.
        if (std::string reworded = optionText(a, b); !reworded.empty()) return reworded;
    }
    return parserText;
}

}  // namespace zorvik::tool
