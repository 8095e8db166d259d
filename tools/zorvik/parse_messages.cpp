#include "parse_messages.h"

#include <cstdio>
#include <cstdlib>
#include <regex>

namespace zorvik::tool {
namespace {

// "0.200000" as "0.2": the parser prints range bounds with std::to_string.
std::string shortNumber(const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0') return text;
    char out[32];
    std::snprintf(out, sizeof out, "%g", value);
    return out;
}

// The option a "NAME: ..." text is about; "inputs" and "input" are the
// positional arguments.
std::string optionName(const std::string& name) {
    if (name == "inputs" || name == "input") return "the input";
    return name;
}

}  // namespace

std::string parseErrorText(const std::string& text) {
    std::smatch m;
    static const std::regex atMost(R"((\S+): At Most (\d+) required but received (\d+))");
    static const std::regex missingValue(R"((\S+): \d+ required \S+ missing)");
    static const std::regex required(R"((\S+) is required)");
    static const std::regex extras(R"(The following arguments? (?:was|were) not expected: (.*))");
    static const std::regex excludes(R"((\S+) excludes (\S+))");
    static const std::regex range(R"((\S+): Value (\S+) not in range (\S+) to (\S+))");
    static const std::regex member(R"((\S+): (\S+) not in \{(.*)\})");
    if (std::regex_match(text, m, atMost)) {
        const std::string times = m[2] == "1" ? "once" : "at most " + m[2].str() + " times";
        return m[1].str() + " is given " + m[3].str() + " times; give it " + times;
    }
    if (std::regex_match(text, m, missingValue)) return m[1].str() + " needs a value";
    if (text == "A subcommand is required") return "name a command: decode, play, info or encode";
    if (std::regex_match(text, m, required)) {
        return "missing " + optionName(m[1].str()) + (m[1] == "inputs" || m[1] == "input"
                                                          ? " (a file, or - for standard input)" : "");
    }
    if (std::regex_match(text, m, extras)) {
        const std::string words = m[1].str();
        if (words.find(' ') == std::string::npos) return "unexpected argument \"" + words + "\"";
        return "unexpected arguments: " + words;
    }
    if (std::regex_match(text, m, excludes)) return m[1].str() + " and " + m[2].str() + " exclude each other";
    if (std::regex_match(text, m, range)) {
        return m[1].str() + ": " + m[2].str() + " is outside " + shortNumber(m[3].str()) + " to " +
               shortNumber(m[4].str());
    }
    if (std::regex_match(text, m, member)) {
        std::string choices = m[3].str();
        for (std::size_t at = choices.find(','); at != std::string::npos; at = choices.find(',', at + 2)) {
            choices.replace(at, 1, ", ");
        }
        return m[1].str() + ": " + m[2].str() + " is not one of " + choices;
    }
    return text;
}

}  // namespace zorvik::tool
