// An independent reader agrees with the WAVE and AIFF-C files the library
// writes: sox reports their rate, channels, bit depth and length, and reads
// back the same samples as the library's own headerless output.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/images.h"
#include "support/pcm.h"
#include "support/record.h"

namespace zorvik::test {
namespace {

// status stays -1 when the shell could not be started. Otherwise it is what pclose returned, which
// on POSIX is a wait status and not the bare exit code (exit 2 reads as 512 on Linux), so compare
// it with 0 only.
struct CommandResult {
    int status = -1;
    std::string output;  // standard output and standard error
};

CommandResult runCommand(const std::string& command) {
    CommandResult result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) result.output += buffer;
    // The loop above has read to end of file, so the child cannot block on a full pipe. pclose
    // then waits for it to exit, so files it wrote are complete when the caller opens them.
    result.status = pclose(pipe);
    return result;
}

// Keeps spaces and shell metacharacters literal. The path itself must not contain a single quote,
// which would end the quoting.
std::string shellQuoted(const std::string& path) { return "'" + path + "'"; }

bool soxInstalled() {
    return std::system("command -v sox >/dev/null 2>&1 && command -v soxi >/dev/null 2>&1") == 0;
}

#if defined(_WIN32)
// .ci/windows compares the Windows build's files with the Linux build's instead.
#define REQUIRE_SOX()             \
    static_cast<void>(&soxInstalled); \
    GTEST_SKIP() << "sox does not run inside Wine"
#elif defined(__EMSCRIPTEN__)
// The cast counts as a use of soxInstalled, which this branch never calls, and so avoids an
// unused-function warning. GTEST_SKIP returns from the enclosing function, so the macro belongs
// directly in a test body.
#define REQUIRE_SOX()             \
    static_cast<void>(&soxInstalled); \
    GTEST_SKIP() << "WebAssembly starts no programs (sox)"
#else
// Here a missing tool fails the test instead of skipping it, so the check cannot drop out
// unnoticed.
#define REQUIRE_SOX() \
    ASSERT_TRUE(soxInstalled()) << "sox and soxi are needed to check the written files: apt-get install sox (./run installs it)"
#endif

// One soxi query (soxi answers one option per call).
std::string soxiField(const std::string& option, const std::string& file) {
    const CommandResult r = runCommand("soxi " + option + " " + shellQuoted(file));
    // EXPECT, because ASSERT's bare return does not compile in a function that returns a value.
    // After a failure the error text is returned and the caller's comparison fails too.
    EXPECT_EQ(r.status, 0) << r.output;
    std::string value = r.output;
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
    return value;
}

Bytes speechContainer() {
    std::vector<Frame> frames;
    // Frames 4, 9, 14 and 19 pass 0 as the first argument and the other twenty pass 15. The second
    // argument climbs from 40 to 109, and the third cycles through 40 to 46.
    for (int i = 0; i < 24; ++i) frames.push_back(makeFrame(i % 5 == 4 ? 0 : 15, 40 + 3 * i, 40 + i % 7));
    return makeContainer(frames);
}

struct Source {
    const char* name;
    Bytes image;
    std::uint32_t inputType;
    std::uint16_t channels;  // of the output
};

std::vector<Source> sources() {
    WaveFormat stereo;
    stereo.channels = 2;
    AiffFormat aiff8;
    aiff8.frames = 2001;
    aiff8.bitsPerSample = 8;
    Bytes signed8(2001);
    // The product wraps modulo 256 (i = 37 gives 259, stored as 3). As 7 is odd, any 256
    // consecutive samples cover every byte value, both signs included.
    for (std::size_t i = 0; i < signed8.size(); ++i) signed8[i] = static_cast<std::uint8_t>(i * 7);
    // A compressed WAVE whose format chunk claims two channels: decoded speech is mono.
    Bytes twoChannelCompressed = makeCompressedWave(speechContainer());
    // Low byte of the little-endian channel count: 12 bytes of RIFF header, 8 of chunk header and
    // 2 of format tag precede it.
    twoChannelCompressed[22] = 2;
    return {
        {"decoded container", speechContainer(), DCMP_IN_CONTAINER_BUFFER, 1},
        {"decoded WAVE claiming stereo", twoChannelCompressed, DCMP_IN_WAVE_BUFFER_COMPRESSED, 1},
        {"PCM WAVE, odd length", makePcm16Wave(fullRangeSignal(4001)), DCMP_IN_WAVE_BUFFER, 1},
        {"PCM WAVE stereo", makeWave(stereo, le16(fullRangeSignal(2 * 1500))), DCMP_IN_WAVE_BUFFER, 2},
        {"PCM AIFF 8-bit", makeAiff(aiff8, signed8), DCMP_IN_AIFF_BUFFER, 1},
    };
}

TEST(SoxReadsOurFiles, HeadersAndSamplesAgreeWithTheHeaderlessOutput) {
    REQUIRE_SOX();
    TempDir dir;
    for (const Source& source : sources()) {
        for (const std::uint32_t type : {DCMP_OUT_WAVE_FILE, DCMP_OUT_AIFF_FILE}) {
            for (const std::uint16_t sampleBytes : {2, 1}) {
                const std::string kind = DCMP_TYPE_FORMAT(type) == DCMP_FORMAT_WAVE ? "wav" : "aifc";
                SCOPED_TRACE(testing::Message() << source.name << " -> " << kind << " " << 8 * sampleBytes);
                Conversion c;
                c.inputType = source.inputType;
                c.outputSampleBytes = sampleBytes;
                // Runs before outputType and outputFile are set, so it yields the headerless
                // reference. The same Conversion is then reused, leaving the container as the only
                // difference.
                const Converted raw = convertWhole(c, source.image);
                ASSERT_EQ(raw.status, 0) << raw.detail;
                ASSERT_FALSE(raw.bytes.empty());

                c.outputType = type;
                c.outputFile = dir.file("out." + kind);
                const Converted file = convertWhole(c, source.image);
                ASSERT_EQ(file.status, 0) << file.detail;

                // A frame holds one sample per channel: 6000 bytes of 16-bit stereo are 6000 / (2
                // * 2) = 1500 frames.
                const std::size_t frames = raw.bytes.size() / (sampleBytes * source.channels);
                EXPECT_EQ(soxiField("-r", c.outputFile), "8000");
                EXPECT_EQ(soxiField("-c", c.outputFile), std::to_string(source.channels));
                EXPECT_EQ(soxiField("-b", c.outputFile), std::to_string(8 * sampleBytes));
                EXPECT_EQ(soxiField("-s", c.outputFile), std::to_string(frames));

                const std::string readBack = dir.file("back.raw");
                // Raw output has no header, so the encoding must be spelled out to match the
                // reference: signed little-endian for 16 bits, unsigned for 8.
                const std::string encoding = sampleBytes == 2 ? "-e signed -b 16 -L" : "-e unsigned -b 8";
                const CommandResult r =
                    runCommand("sox " + shellQuoted(c.outputFile) + " -t raw " + encoding + " " + shellQuoted(readBack));
                ASSERT_EQ(r.status, 0) << r.output;
                // sox can exit with 0 and still warn about a header. The text is visible here
                // because runCommand merges standard error into the output.
                EXPECT_EQ(r.output.find("WARN"), std::string::npos) << r.output;
                EXPECT_EQ(readFileBytes(readBack), raw.bytes);
            }
        }
    }
}

}  // namespace
}  // namespace zorvik::test
