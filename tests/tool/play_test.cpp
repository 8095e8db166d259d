// `zorvik play` through the platform's capture and null devices.
#include <gtest/gtest.h>

#include "run_process.h"
#include "support/record.h"

namespace zorvik::test {
namespace {

TEST(ToolPlay, CapturePlaysWhatDecodeWrites) {
    TempDir dir;
    const std::string hello = examplePath("synthetic.qel");
    // Both runs use the same pitch shift, so the comparison also shows that play applies the
    // option just as decode does.
    const ProcessResult decoded = runTool({"decode", hello, "-o", dir.file("decoded.wav"), "--pitch-shift", "5"});
    ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
    const ProcessResult played =
        runTool({"play", hello, "--device", "capture:" + dir.file("played.wav"), "--pitch-shift", "5"});
    EXPECT_EQ(played.exitCode, 0) << played.err;
    EXPECT_TRUE(played.out.empty());
    const auto want = samplesViaSox(dir.file("decoded.wav"));
    const auto got = samplesViaSox(dir.file("played.wav"));
    // The device plays whole buffers: the capture may end in padding.
    ASSERT_GE(got.size(), want.size());
    // This form of std::equal reads as many samples from the capture as the decoded file has,
    // which is why the size check has to come first and be fatal.
    EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin()));

    // Covers playing from standard input, with the WAVE twin as the data; the null device needs no
    // sound hardware.
    const ProcessResult piped = runTool({"play", "-", "--device", "null"}, {readText(examplePath("synthetic-wave.wav"))});
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
}

TEST(ToolPlay, UnknownDeviceAndMissingInputFail) {
    const ProcessResult device = runTool({"play", examplePath("synthetic.qel"), "--device", "gramophone"});
    EXPECT_EQ(device.exitCode, 1);
    EXPECT_NE(device.err.find("gramophone"), std::string::npos) << device.err;
    // The null device works in the test above, so the failure here must come from the missing
    // input.
    const ProcessResult missing = runTool({"play", "/nonexistent/speech.qel", "--device", "null"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("/nonexistent/speech.qel"), std::string::npos) << missing.err;
}

TEST(ToolPlay, CtrlCStopsCleanly) {
    // Real-time pace: the 2-second utterance is still playing when SIGINT comes.
    ProcessOptions options;
    // Half a second is well inside the 2.0475 seconds that the sample lasts at real-time pace.
    options.interruptAfterSeconds = 0.5;
    const ProcessResult r = runTool({"play", examplePath("synthetic.qel"), "--device", "null:realtime"}, options);
    // A process killed by SIGINT would report that signal and no exit code. Zero means that the
    // tool caught it and ended by itself, with code 1 and a message.
    EXPECT_EQ(r.signal, 0) << "ended by the signal instead of stopping";
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("interrupted"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace zorvik::test
