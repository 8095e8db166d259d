// `zorvik play` through the platform's capture and null devices.
#include <gtest/gtest.h>

#include <filesystem>

#include "run_process.h"
#include "support/frames.h"
#include "support/record.h"

namespace zorvik::test {
namespace {

TEST(ToolPlay, CapturePlaysWhatDecodeWrites) {
    TempDir dir;
    const std::string hello = examplePath("synthetic.qel");
    const ProcessResult decoded = runTool({"decode", hello, "-o", dir.file("decoded.wav"), "--pitch-shift", "5"});
    ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
    const ProcessResult played =
        runTool({"play", hello, "--device", "capture:" + dir.file("played.wav"), "--pitch-shift", "5"});
    EXPECT_EQ(played.exitCode, 0) << played.err;
    EXPECT_TRUE(played.out.empty());
    EXPECT_EQ(samplesViaSox(dir.file("played.wav")), samplesViaSox(dir.file("decoded.wav")));

    const ProcessResult piped = runTool({"play", "-", "--device", "null"}, {readText(examplePath("synthetic-wave.wav"))});
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
}

// The device gets what a file decode writes, not a sample more: buffers
// with nothing left to play go to it empty, at the start as at the end. A
// buffer holds 4096 16-bit samples (22.7 frames at time scale 1), or 8192
// 8-bit ones.
TEST(ToolPlay, CaptureHoldsExactlyTheSamplesOfADecode) {
    TempDir dir;
    struct Case {
        int frames;
        const char* timeScale;
        const char* bits;
    };
    const Case cases[] = {
        {1, "1", "16"},   {5, "0.5", "16"},  {22, "1", "16"},  {23, "1", "16"},  {40, "1", "16"},
        {40, "0.5", "16"}, {40, "1.3", "16"}, {40, "2", "16"},  {45, "1", "16"},  {46, "1", "16"},
        {91, "0.7", "16"}, {40, "1", "8"},   {46, "1", "8"},   {91, "1", "8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames, time scale " << c.timeScale << ", " << c.bits
                                        << " bits");
        std::vector<Frame> frames;
        for (int i = 0; i < c.frames; ++i) frames.push_back(makeFrame(8, 60 + i % 40, 40));
        const std::string input = dir.file("in.qel"), decoded = dir.file("decoded.wav"), played = dir.file("played.wav");
        writeFileBytes(input, makeContainer(frames));
        std::filesystem::remove(played);
        const std::vector<std::string> options = {"--time-scale", c.timeScale, "--bits", c.bits};
        std::vector<std::string> decode = {"decode", "-q", "-f", input, "-o", decoded};
        std::vector<std::string> play = {"play", "-q", input, "--device", "capture:" + played};
        decode.insert(decode.end(), options.begin(), options.end());
        play.insert(play.end(), options.begin(), options.end());
        ASSERT_EQ(runTool(decode).exitCode, 0);
        ASSERT_EQ(runTool(play).exitCode, 0);
        const std::string want = waveData(readText(decoded));
        EXPECT_FALSE(want.empty());
        EXPECT_TRUE(sameBytes(waveData(readText(played)), want));
    }
}

TEST(ToolPlay, UnknownDeviceAndMissingInputFail) {
    const ProcessResult device = runTool({"play", examplePath("synthetic.qel"), "--device", "gramophone"});
    EXPECT_EQ(device.exitCode, 1);
    EXPECT_NE(device.err.find("gramophone"), std::string::npos) << device.err;
    const ProcessResult missing = runTool({"play", "/nonexistent/speech.qel", "--device", "null"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("/nonexistent/speech.qel"), std::string::npos) << missing.err;
}

TEST(ToolPlay, CtrlCStopsCleanly) {
    // Real-time pace: the 2-second utterance is still playing when SIGINT comes.
    ProcessOptions options;
    options.interruptAfterSeconds = 0.5;
    const ProcessResult r = runTool({"play", examplePath("synthetic.qel"), "--device", "null:realtime"}, options);
    EXPECT_EQ(r.signal, 0) << "ended by the signal instead of stopping";
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("interrupted"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace zorvik::test
