// The command line's edges: numbers that are not finite, the parser's
// complaints in the tool's words, option values in any case, output names
// at the length limit, a reader that goes away, and a signal while an
// output FIFO waits for its reader.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "run_process.h"
#include "support/record.h"

namespace zorvik::test {
namespace {

// Runs the built tool as a separate process and judges it by what a caller sees: exit status,
// printed text and the files left in a scratch directory. A rejected command line is expected to
// end with status 2, an interrupted run with 1. The fixture supplies the directory and one example
// input; a test picks the arguments, runs the tool through a helper, then looks at the result and
// the disk.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
std::string tool() { return ZORVIK_TOOL_PATH; }

// GoogleTest builds a new fixture object for each test, so files written by one test do not show
// up in another's directory; the entry count further down depends on that.
class ToolCommandLine : public ::testing::Test {
protected:
    TempDir dir;
    const std::string hello = examplePath("synthetic.qel");
};

TEST_F(ToolCommandLine, NumbersThatAreNotFiniteAreUsageErrors) {
    for (const char* option : {"--pitch-shift", "--lose", "--time-scale", "--monotone"}) {
        // 1e999 is spelled like an ordinary number but lies beyond the range of a double, and -inf
        // starts with a dash as an option does; both must still reach the finiteness check as
        // values.
        for (const char* value : {"nan", "NaN", "inf", "-inf", "1e999"}) {
            SCOPED_TRACE(std::string(option) + " " + value);
            const std::string out = dir.file("x.wav");
            const ProcessResult r = runTool({"decode", hello, "-q", "-o", out, option, value});
            EXPECT_EQ(r.exitCode, 2) << r.err;
            EXPECT_TRUE(contains(r.err, std::string(option) + ": \"" + value + "\" is not a finite number")) << r.err;
            EXPECT_FALSE(std::filesystem::exists(out));
        }
    }
}

TEST_F(ToolCommandLine, ParserComplaintsAreInTheToolsWords) {
    const std::string out = dir.file("x.wav");
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const std::vector<Case> cases = {
        {{"decode", hello, "-o", out, "--bits", "8", "--bits", "16"}, "--bits is given 2 times; give it once"},
        {{"decode", hello, "-o"}, "--output needs a value"},
        {{"decode"}, "missing the input (a file, or - for standard input)"},
        {{"info"}, "missing the input (a file, or - for standard input)"},
        {{"play", hello, "extra"}, "unexpected argument \"extra\""},
        {{"decode", hello, "-o", out, "--pitch-shift", "2", "--monotone", "100"},
         "--pitch-shift and --monotone exclude each other"},
        {{"decode", hello, "-o", out, "--time-scale", "9"}, "--time-scale: 9 is outside 0.2 to 5"},
        {{"decode", hello, "-o", out, "--bits", "12"}, "--bits: 12 is not one of 8, 16"},
        {{"decode", hello, "-o", out, "--seed", "-1"}, "--seed: cannot take \"-1\""},
        {{}, "name a command: decode, play, info or encode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        const ProcessResult r = runTool(c.args);
        EXPECT_EQ(r.exitCode, 2);
        // The newline is part of the match, so nothing may follow the expected words on their
        // line.
        EXPECT_TRUE(contains(r.err, "zorvik: " + c.says + "\n")) << r.err;
        EXPECT_TRUE(contains(r.err, "Run 'zorvik")) << r.err;
    }
}

TEST_F(ToolCommandLine, FormatNamesAreTakenInAnyCase) {
    for (const char* name : {"WAV", "Raw", "AIFF"}) {
        SCOPED_TRACE(name);
        // The .dat ending names none of the formats, so the choice has to come from --format.
        const std::string out = dir.file(std::string("x-") + name + ".dat");
        const ProcessResult r = runTool({"decode", hello, "-q", "-o", out, "--format", name});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const std::string head = readText(out).substr(0, 4);
        EXPECT_EQ(head == "RIFF" ? "WAV" : head == "FORM" ? "AIFF" : "Raw", std::string(name));
    }
}

TEST_F(ToolCommandLine, OutputNamesUpToTheLimitAreWritten) {
    // 255 bytes is the longest name; the temporary file beside it must fit too.
    for (const std::size_t length : {240u, 247u, 248u, 251u, 255u}) {
        SCOPED_TRACE(length);
        // The ending takes 4 of the bytes: at 255 the name is 251 letters and .wav.
        const std::string name = std::string(length - 4, 'n') + ".wav";
        const ProcessResult r = runTool({"decode", hello, "-q", "-o", dir.file(name)});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(soxi("-s", dir.file(name)), std::to_string(91 * 180));
    }
    // A name of two-byte characters is shortened at a character boundary.
    std::string wide;
    while (wide.size() < 250) wide += "\xc3\xa9";
    // The loop stops at 250 bytes, or 125 characters, so with its ending the name has 254 bytes
    // and is still a legal one.
    const ProcessResult r = runTool({"decode", hello, "-q", "-o", dir.file(wide + ".wav")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Five names from the first loop and the wide one make 6 entries.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 6u) << "a temporary file was left behind";
}

TEST_F(ToolCommandLine, AReaderThatGoesAwayEndsInfoQuietly) {
    // Enough frames that the dump outlasts the pipe's buffer.
    const std::string big = dir.file("big.qel");
    ASSERT_EQ(runShell("sox -n -r 8000 -b 16 -c 1 " + dir.file("big.wav") + " synth 60 pinknoise").exitCode, 0);
    ASSERT_EQ(runTool({"encode", dir.file("big.wav"), "-o", big}).exitCode, 0);
    for (const char* form : {"", " --csv", " --json"}) {
        SCOPED_TRACE(form);
        // Without pipefail bash would report the status of head, which is 0. With it the tool's
        // own status comes through: SIGPIPE is 13 on Linux, so 141 is expected.
        const ProcessResult r = runProcess(
            {"/bin/bash", "-c", "set -o pipefail; " + tool() + " info --frames" + form + " " + big + " | head -3"});
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.exitCode, 128 + SIGPIPE) << "as other tools end on a closed pipe";
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 3);
    }
}

TEST_F(ToolCommandLine, ASignalWhileAnOutputFifoWaitsEndsQuietly) {
    const std::string fifo = dir.file("out.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        ProcessOptions options;
        // Opening a FIFO for writing blocks until a reader opens it, and none does here, so the
        // tool should still be waiting when the signal arrives after half a second.
        options.interruptAfterSeconds = 0.5;
        options.interruptSignal = sig;
        options.killAfterSeconds = 8;
        const ProcessResult r = runTool({"decode", hello, "-q", "-o", fifo}, options);
        // Zero here together with status 1 below means that the tool left through its own exit and
        // was not killed.
        EXPECT_EQ(r.signal, 0) << "the signal was not honoured";
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_FALSE(contains(r.err, "Interrupted system call")) << r.err;
    }
}

}  // namespace
}  // namespace zorvik::test
