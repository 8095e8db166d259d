// The Windows export list names exactly the functions the public headers
// export, each with its own ordinal.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <cctype>
#include <set>
#include <sstream>
#include <string>

#include "api/def_file.h"

using zorvik::test::definitionOrdinals;

namespace {

// A path that cannot be opened gives an empty string rather than an error. exportedNames turns
// that into a test failure, so a wrong path cannot pass as a header without exports.
std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The cast matters: isalnum is undefined for negative values, which a plain char holds for bytes
// above 127 where char is signed.
bool isIdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// The name before the first '(' of every DCMP_EXPORT declaration, outside
// preprocessor lines (which define the macro itself).
std::set<std::string> exportedNames(const std::string& header) {
    std::istringstream lines(readText(header));
    std::string text;
    for (std::string line; std::getline(lines, line);) {
        const std::size_t first = line.find_first_not_of(" \t");
        if (first != std::string::npos && line[first] != '#') text += line + '\n';
    }
    EXPECT_FALSE(text.empty()) << header;
    std::set<std::string> names;
    // Each search resumes one character after the start of the last match, so a marker is counted
    // once and the loop moves forward.
    for (std::size_t at = text.find("DCMP_EXPORT"); at != std::string::npos; at = text.find("DCMP_EXPORT", at + 1)) {
        std::size_t end = text.find('(', at);
        if (end == std::string::npos) break;
        while (end > at && text[end - 1] == ' ') --end;
        // The name is found backwards from the parenthesis: skip spaces, then take identifier
        // characters. For a declaration ending in "char* dcmpStatusText(" the walk stops at the
        // space after the asterisk and yields dcmpStatusText, so the return type needs no parsing.
        std::size_t begin = end;
        while (begin > at && isIdentifierChar(text[begin - 1])) --begin;
        names.insert(text.substr(begin, end - begin));
    }
    return names;
}

TEST(ExportList, MatchesThePublicHeaders) {
    std::set<std::string> declared = exportedNames(ZORVIK_SOURCE_DIR "/include/zorvik/dcmp.h");
    const std::set<std::string> platform = exportedNames(ZORVIK_SOURCE_DIR "/include/zorvik/platform.h");
    // A new export in the platform header must raise this count as well as gain a line in the
    // definition file.
    EXPECT_EQ(platform.size(), 4u);
    declared.insert(platform.begin(), platform.end());

    const std::map<std::string, int> ordinals = definitionOrdinals();
    std::set<std::string> listed, usedOrdinals;
    for (const auto& [name, ordinal] : ordinals) {
        listed.insert(name);
        // The map is keyed by name, so two names with one ordinal would both sit in it unnoticed;
        // the second insert into this set is what exposes them.
        EXPECT_TRUE(usedOrdinals.insert(std::to_string(ordinal)).second) << "ordinal " << ordinal << " reused";
    }
    EXPECT_EQ(listed, declared);
}

// Applications bind to these by number: they never move.
TEST(ExportList, InterfaceOrdinalsAreFixed) {
    const std::map<std::string, int> ordinals = definitionOrdinals();
    const std::map<std::string, int> fixed = {
        {"dcmpZorvikDecompress", 160}, {"dcmpQelFileToFile", 100},  {"dcmpQelBufferToFile", 120},
        {"dcmpQelFileToBuffer", 110},  {"dcmpZorvikPlay", 150},     {"dcmpPlayQelFile", 130},
        {"dcmpPlayQelBuffer", 140},    {"dcmpZorvikResume", 190},   {"dcmpQelInit", 1000},
        {"dcmpQelConvert", 1020},      {"dcmpQelFree", 1010},       {"dcmpSetVoiceEffects", 1030},
        {"dcmpIndicateLostFrame", 1040}};
    for (const auto& [name, ordinal] : fixed) {
        const auto it = ordinals.find(name);
        // A missing name has to end the test here, because the next line dereferences the
        // iterator.
        ASSERT_NE(it, ordinals.end()) << name;
        EXPECT_EQ(it->second, ordinal) << name;
    }
}

}  // namespace
