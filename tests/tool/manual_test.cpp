// The manual page: it renders without a warning and names every option
// that the tool's own help lists.
#include <gtest/gtest.h>

#include <cctype>

#include "run_process.h"

namespace zorvik::test {
namespace {

const std::string kPage = std::string(ZORVIK_SOURCE_DIR) + "/tools/zorvik/zorvik.1";

TEST(Manual, RendersWithoutWarnings) {
    // -W warning makes mandoc report warnings as well as errors and show them in its exit status.
    const ProcessResult lint = runProcess({"/usr/bin/mandoc", "-T", "lint", "-W", "warning", kPage});
    EXPECT_EQ(lint.exitCode, 0) << lint.out << lint.err;
    EXPECT_EQ(lint.out + lint.err, "");
    // -ww turns on all of groff's warnings and -z drops the formatted page. Warnings do not change
    // the exit status, so the empty error output is the check that catches them.
    const ProcessResult groff = runProcess({"/usr/bin/groff", "-ww", "-man", "-Tutf8", "-z", kPage});
    EXPECT_EQ(groff.exitCode, 0);
    EXPECT_EQ(groff.err, "");
}

TEST(Manual, NamesEveryOptionOfEveryCommand) {
    const std::string page = readText(kPage);
    for (const char* command : {"decode", "play", "info", "encode"}) {
        const ProcessResult help = runTool({command, "--help"});
        ASSERT_EQ(help.exitCode, 0);
        int seen = 0;
        // Every "--name" in the help text.
        for (std::size_t at = help.out.find("--"); at != std::string::npos; at = help.out.find("--", at + 2)) {
            // Takes lower-case letters and inner hyphens, so "--pitch-shift" gives "pitch-shift".
            // A hyphen may not come first, so a row of dashes gives an empty name and is skipped.
            std::size_t end = at + 2;
            while (end < help.out.size() && (std::islower(static_cast<unsigned char>(help.out[end])) ||
                                             (help.out[end] == '-' && end > at + 2))) {
                ++end;
            }
            const std::string name = help.out.substr(at + 2, end - at - 2);
            if (name.empty()) continue;
            if (name == "help") continue;
            // troff writes a hyphen as \-.
            std::string escaped = "\\-\\-";
            // In the page's source "pitch-shift" has to appear as \-\-pitch\-shift.
            for (const char c : name) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
            EXPECT_NE(page.find(escaped), std::string::npos) << command << " --" << name;
            ++seen;
        }
        // Without this, help text in which no option is found would pass with nothing checked.
        // Repeated mentions of an option count each time.
        EXPECT_GT(seen, 2) << command;
        // Each command needs a subsection of its own in the page, opened by .SS.
        EXPECT_NE(page.find(std::string(".SS ") + command), std::string::npos) << command;
    }
    for (const char* section : {"EXIT STATUS", "ENVIRONMENT", "DEVICES", "RAW PCM", "EXAMPLES"}) {
        EXPECT_NE(page.find(std::string(".SH ") + section), std::string::npos) << section;
    }
}

}  // namespace
}  // namespace zorvik::test
