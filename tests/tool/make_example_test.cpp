// The sample files in examples/ are the generator's output, byte for byte.
#include <gtest/gtest.h>

#include "run_process.h"
#include "support/frames.h"
#include "support/record.h"

namespace zorvik::test {
namespace {

TEST(MakeExample, RegeneratesTheCommittedSamples) {
    TempDir dir;
    // The generator writes to a temporary directory, so a run of the test leaves the committed
    // samples as they are.
    const ProcessResult r =
        runProcess({ZORVIK_MAKE_EXAMPLE_PATH, dir.file("synthetic.qel"), dir.file("synthetic-wave.wav")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(sameBytes(readText(dir.file("synthetic.qel")), readText(examplePath("synthetic.qel"))))
        << "examples/synthetic.qel is stale: regenerate it (examples/README.md)";
    EXPECT_TRUE(sameBytes(readText(dir.file("synthetic-wave.wav")), readText(examplePath("synthetic-wave.wav"))));
}

TEST(MakeExample, WaveTwinHoldsTheContainer) {
    const std::string container = readText(examplePath("synthetic.qel"));
    const std::string wave = readText(examplePath("synthetic-wave.wav"));
    // Guards the reads at fixed offsets below, which would otherwise go past the end of a short
    // file.
    ASSERT_GT(wave.size(), 44u);
    EXPECT_EQ(wave.substr(0, 4), "RIFF");
    // The RIFF size leaves out the tag and the size field themselves, 8 bytes.
    EXPECT_EQ(getU32(reinterpret_cast<const std::uint8_t*>(wave.data()) + 4), wave.size() - 8);
    EXPECT_EQ(getU16(reinterpret_cast<const std::uint8_t*>(wave.data()) + 20), 98);  // format tag
    // waveData returns everything up to the end of the file, so it is cut to the container's
    // length first.
    EXPECT_TRUE(sameBytes(waveData(wave).substr(0, container.size()), container));

    // The container: header fields, and a data chunk that holds the frames exactly.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(container.data());
    EXPECT_EQ(container.substr(0, 4), "QEL!");
    EXPECT_EQ(getU16(bytes + 8), 1284);
    EXPECT_EQ(getU16(bytes + 10), 180);
    EXPECT_EQ(getU32(bytes + 28), 8000u);
    const std::uint32_t frames = getU32(bytes + 20);
    EXPECT_EQ(container.substr(48, 4), "QELd");
    // A frame takes 54 bits, and adding 7 rounds up to whole bytes: 91 frames are 4914 bits, which
    // need 615 bytes.
    EXPECT_EQ(getU32(bytes + 52), (frames * 54 + 7) / 8);
    // The data follows the second chunk's head at 48 + 8 = 56, so 91 frames make a file of 671
    // bytes with nothing behind them.
    EXPECT_EQ(container.size(), 56 + (frames * 54 + 7) / 8);
}

}  // namespace
}  // namespace zorvik::test
