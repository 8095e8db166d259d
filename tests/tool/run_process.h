// Runs a program and collects what it writes, for the tool's end-to-end tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zorvik::test {

struct ProcessResult {
    int exitCode = -1;    // -1 when the process ended by a signal
    int signal = 0;
    std::string out;      // standard output
    std::string err;      // standard error
};

struct ProcessOptions {
    std::string input;                 // fed to standard input
    bool closeStdoutAtOnce = false;    // a reader that has gone away
    double interruptAfterSeconds = 0;  // send `interruptSignal` after this long (0: never)
    int interruptSignal = 2;           // SIGINT
    bool interruptTwice = false;       // send it twice, one right after the other
    double killAfterSeconds = 0;       // send SIGKILL after this long (0: never), so a hang fails
    bool holdStdinOpen = false;        // standard input stays open, without data, until the end
};

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});
// Runs the zorvik tool with these arguments.
ProcessResult runTool(const std::vector<std::string>& args, const ProcessOptions& options = {});
// Runs a shell command line.
ProcessResult runShell(const std::string& command);

std::string readText(const std::string& path);
// Compares binary contents, reporting sizes and the first difference instead
// of dumping the bytes.
::testing::AssertionResult sameBytes(const std::string& actual, const std::string& expected);
std::string examplePath(const std::string& name);  // a file in examples/

// The samples of a 16-bit mono WAVE file (parsed by sox into raw PCM, so the
// check does not rest on the tool's own idea of the format).
std::vector<std::int16_t> samplesViaSox(const std::string& path);
std::string soxi(const std::string& option, const std::string& path);

// The data chunk of a WAVE image (the bytes after its "data" chunk header).
std::string waveData(const std::string& image);

double rms(const std::vector<std::int16_t>& samples, std::size_t begin, std::size_t end);
// The pitch of samples[begin, end) in Hz at 8000 Hz, by autocorrelation
// over 64..500 Hz.
double pitchOf(const std::vector<std::int16_t>& samples, std::size_t begin, std::size_t end);

}  // namespace zorvik::test
