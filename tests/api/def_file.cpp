/*
 * Reads the module definition file into a name-to-ordinal map. Malformed or repeated lines are
 * reported as non-fatal expectation failures, so the caller still gets the lines that could be
 * read.
 */
#include "api/def_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace zorvik::test {

std::map<std::string, int> definitionOrdinals() {
    std::ifstream file(ZORVIK_SOURCE_DIR "/src/api/zorvikdcmp.def");
    std::map<std::string, int> ordinals;
    bool inExports = false;
    for (std::string line; std::getline(file, line);) {
        if (line.rfind("EXPORTS", 0) == 0) {
            inExports = true;
            continue;
        }
        std::istringstream words(line);
        std::string name, ordinal, rest;
        if (!inExports || !(words >> name)) continue;
        // A line needs exactly two words, the second being @ and digits: @160 is accepted, while a
        // bare @, @16x or a third word is reported and left out.
        const bool readable = (words >> ordinal) && !(words >> rest) && ordinal.size() > 1 && ordinal[0] == '@' &&
                              ordinal.find_first_not_of("0123456789", 1) == std::string::npos;
        EXPECT_TRUE(readable) << "unreadable line: " << line;
        if (readable) {
            EXPECT_TRUE(ordinals.emplace(name, std::stoi(ordinal.substr(1))).second) << name;
        }
    }
    EXPECT_FALSE(ordinals.empty()) << "no exports read";
    return ordinals;
}

}  // namespace zorvik::test
