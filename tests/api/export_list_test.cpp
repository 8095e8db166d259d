// The Windows export list names exactly the functions the public headers
// export, each with its own ordinal.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Declarations outside preprocessor lines (which define the macro itself).
std::set<std::string> exportedNames(const std::string& header) {
    std::istringstream lines(readText(header));
    std::string text;
    for (std::string line; std::getline(lines, line);) {
        const std::size_t first = line.find_first_not_of(" \t");
        if (first != std::string::npos && line[first] != '#') text += line + '\n';
    }
    EXPECT_FALSE(text.empty()) << header;
    std::set<std::string> names;
    static const std::regex declaration(R"(DCMP_EXPORT[^;(]*?\b(\w+)\s*\()");
    for (std::sregex_iterator it(text.begin(), text.end(), declaration), end; it != end; ++it) {
        names.insert((*it)[1]);
    }
    return names;
}

std::map<std::string, int> definitionOrdinals() {
    std::istringstream lines(readText(ZORVIK_SOURCE_DIR "/src/api/zorvikdcmp.def"));
    std::map<std::string, int> ordinals;
    static const std::regex entry(R"(^\s+(\w+)\s+@(\d+)\s*$)");
    bool inExports = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("EXPORTS", 0) == 0) {
            inExports = true;
            continue;
        }
        std::smatch match;
        if (!inExports || line.find_first_not_of(" \t") == std::string::npos) continue;
        EXPECT_TRUE(std::regex_match(line, match, entry)) << "unreadable line: " << line;
        if (!match.empty()) {
            EXPECT_TRUE(ordinals.emplace(match[1], std::stoi(match[2])).second) << match[1];
        }
    }
    return ordinals;
}

TEST(ExportList, MatchesThePublicHeaders) {
    std::set<std::string> declared = exportedNames(ZORVIK_SOURCE_DIR "/include/zorvik/dcmp.h");
    const std::set<std::string> platform = exportedNames(ZORVIK_SOURCE_DIR "/include/zorvik/platform.h");
    EXPECT_EQ(platform.size(), 4u);
    declared.insert(platform.begin(), platform.end());

    const std::map<std::string, int> ordinals = definitionOrdinals();
    std::set<std::string> listed, usedOrdinals;
    for (const auto& [name, ordinal] : ordinals) {
        listed.insert(name);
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
        ASSERT_NE(it, ordinals.end()) << name;
        EXPECT_EQ(it->second, ordinal) << name;
    }
}

}  // namespace
