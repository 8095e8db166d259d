// `zorvik decode` end to end: formats, standard streams, options, batches and
// every way a decode can fail.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "run_process.h"
#include "support/record.h"
#include "zorvik/dcmp.h"

namespace zorvik::test {
namespace {

// Tests that count samples or frames depend on this length. Another utterance would also need new
// frame ranges in the speech, pitch and loss tests, and a new message for the cut file.
constexpr std::size_t kFrames = 91;  // the sample utterance
// Each frame decodes to 180 samples, so the whole utterance is 91 * 180 = 16380 samples, a little
// over two seconds at 8000 Hz.
constexpr std::size_t kSamples = kFrames * 180;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
// Turns a frame number into a sample index, e.g. frame 26 starts at sample 4680. It holds only for
// output at the normal time scale, because --time-scale changes the samples per frame.
std::size_t frameStart(std::size_t frame) { return frame * 180; }

// GoogleTest builds a new fixture for each test, so file names may repeat between tests but not
// within one: the tool refuses to overwrite an output unless it is forced.
class ToolDecode : public ::testing::Test {
protected:
    // Some tests check that this directory is empty or holds a single file, so scratch files
    // written here count in those checks.
    TempDir dir;
    const std::string hello = examplePath("synthetic.qel");

    // Decodes and expects success; returns the output path.
    std::string decode(const std::string& name, std::vector<std::string> extra = {}) {
        // The extra options go last, after -q. No --force is passed, so a second call with the
        // same name in one test would fail.
        std::vector<std::string> args{"decode", hello, "-o", dir.file(name), "-q"};
        args.insert(args.end(), extra.begin(), extra.end());
        const ProcessResult r = runTool(args);
        // The ASSERT macros return without a value and cannot be used in a function that returns a
        // string. A failed decode is therefore recorded here, and the caller still gets the path.
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(r.out.empty());
        return dir.file(name);
    }
};

TEST_F(ToolDecode, EveryFormatCarriesTheSameSamples) {
    const std::string wave = decode("plain.wav");
    EXPECT_EQ(soxi("-r", wave), "8000");
    EXPECT_EQ(soxi("-c", wave), "1");
    EXPECT_EQ(soxi("-b", wave), "16");
    EXPECT_EQ(soxi("-s", wave), std::to_string(kSamples));
    const std::string samples = waveData(readText(wave));
    // Two bytes per sample make 32760 bytes. The test stops here on a mismatch because everything
    // below is compared with this data.
    ASSERT_EQ(samples.size(), kSamples * 2);

    // The output header describes the output, whatever the input's "fmt "
    // chunk said about the compressed stream (the WAVE twin's block
    // alignment is 1): 16-bit mono has a block alignment of 2.
    for (const char* input : {"synthetic.qel", "synthetic-wave.wav"}) {
        const std::string out = dir.file(std::string(input) + ".wav");
        ASSERT_EQ(runTool({"decode", examplePath(input), "-o", out}).exitCode, 0);
        const std::string image = readText(out);
        // Bytes 32 and 33 of the header hold the block alignment, low byte first. The explicit
        // length of 2 is needed because the text contains a zero byte, at which a plain literal
        // would end.
        EXPECT_EQ(image.substr(32, 2), std::string("\x02\x00", 2)) << input;
        EXPECT_TRUE(sameBytes(waveData(image), samples)) << input;
    }

    // The upper-case name checks that the extension is recognised whatever its case.
    for (const char* name : {"x.aif", "x.aiff", "x.AIFC"}) {
        SCOPED_TRACE(name);
        const std::string aiff = decode(name);
        // An IFF file starts with "FORM" and a four-byte size, so the form type is at byte 8. Even
        // .aif and .aiff names get the AIFC form.
        EXPECT_EQ(readText(aiff).substr(8, 4), "AIFC");
        EXPECT_EQ(soxi("-s", aiff), std::to_string(kSamples));
        const auto viaSox = samplesViaSox(aiff);
        // sox unpacks the samples into 16-bit integers in the host's byte order. Viewed as bytes
        // they equal the WAVE data, which is little-endian, only on a little-endian host.
        EXPECT_TRUE(sameBytes(std::string(reinterpret_cast<const char*>(viaSox.data()), viaSox.size() * 2), samples));
    }
    // These formats have no header, so the whole file must equal the sample data.
    for (const char* name : {"x.raw", "x.pcm"}) EXPECT_TRUE(sameBytes(readText(decode(name)), samples)) << name;
    // --format wins over the extension.
    EXPECT_TRUE(sameBytes(readText(decode("forced.wav", {"--format", "raw"})), samples));
    EXPECT_EQ(readText(decode("forced.dat", {"--format", "aiff"})).substr(0, 4), "FORM");
}

TEST_F(ToolDecode, SoundsLikeSpeechWithPauses) {
    const auto samples = samplesViaSox(decode("plain.wav"));
    ASSERT_EQ(samples.size(), kSamples);
    // Frames 0-7 are silence, 12-35 vowels, 36-41 a pause.
    const double vowels = rms(samples, frameStart(14), frameStart(34));
    EXPECT_GT(vowels, 300.0);
    // A factor of 30 is about 29.5 dB below the vowels.
    EXPECT_LT(rms(samples, frameStart(0), frameStart(7)), vowels / 30);
    EXPECT_LT(rms(samples, frameStart(38), frameStart(41)), vowels / 30);
    // Four frames are 720 samples or 90 ms, which holds nine periods even at the lower limit of
    // 100 Hz.
    const double pitch = pitchOf(samples, frameStart(26), frameStart(30));
    EXPECT_GT(pitch, 100.0);
    EXPECT_LT(pitch, 160.0);
}

TEST_F(ToolDecode, StandardStreams) {
    const std::string file = readText(decode("plain.wav"));
    // A pipe gets a streaming WAVE header and the same samples.
    const ProcessResult out = runTool({"decode", hello, "-o", "-"});
    EXPECT_EQ(out.exitCode, 0) << out.err;
    // Unlike the helper, this call does not pass -q, and still nothing may be written to standard
    // error.
    EXPECT_TRUE(out.err.empty()) << out.err;
    EXPECT_EQ(out.out.substr(0, 4), "RIFF");
    // Only the sample data is compared, since the header sent to a pipe may differ from the one in
    // a file.
    EXPECT_TRUE(sameBytes(waveData(out.out), waveData(file)));
    const ProcessResult raw = runTool({"decode", hello, "-o", "-", "--format", "raw"});
    EXPECT_TRUE(sameBytes(raw.out, waveData(file)));

    // Standard input, as a container or as a WAVE file; - alone writes to standard output.
    for (const char* name : {"synthetic.qel", "synthetic-wave.wav"}) {
        SCOPED_TRACE(name);
        // Both rounds write in.wav, so the second needs -f to replace the first one's output.
        const ProcessResult in = runTool({"decode", "-", "-o", dir.file("in.wav"), "-f"}, {readText(examplePath(name))});
        EXPECT_EQ(in.exitCode, 0) << in.err;
        EXPECT_TRUE(sameBytes(waveData(readText(dir.file("in.wav"))), waveData(file)));
        const ProcessResult both = runTool({"decode", "-"}, {readText(examplePath(name))});
        EXPECT_TRUE(sameBytes(waveData(both.out), waveData(file)));
    }
        const ProcessResult twin = runTool({"decode", examplePath("synthetic-wave.wav"), "-o", dir.file("twin2.wav")});
    EXPECT_TRUE(sameBytes(waveData(readText(dir.file("twin2.wav"))), waveData(file))) << twin.err;
}

// The bit depth is kept as text because it is compared with what soxi prints.
struct OptionCase {
    std::vector<std::string> args;
    const char* bits;
    std::size_t samples;
};

TEST_F(ToolDecode, OptionsShapeTheOutput) {
    // At time scale 2 each frame gives 360 samples, 32760 in all. At 0.5 two frames share one
    // block of 180 and the odd last frame still gets its own: (91 + 1) / 2 = 46 blocks, or 8280
    // samples, not 91 * 90 = 8190.
    const OptionCase cases[] = {
        {{"--bits", "8"}, "8", kSamples},
        {{"--bits", "16"}, "16", kSamples},
        {{"--time-scale", "2"}, "16", kFrames * 360},
        {{"--time-scale", "0.5"}, "16", (kFrames + 1) / 2 * 180},
        {{"--method", "1"}, "16", kSamples},
        {{"--method", "2"}, "16", kSamples},
        {{"--method", "3"}, "16", kSamples},
    };
    int n = 0;
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const std::string out = decode("opt" + std::to_string(n++) + ".wav", c.args);
        EXPECT_EQ(soxi("-b", out), c.bits);
        EXPECT_EQ(soxi("-s", out), std::to_string(c.samples));
        const auto samples = samplesViaSox(out);
        // The right length alone would also pass for silence, so the level is checked too.
        EXPECT_GT(rms(samples, 0, samples.size()), 100.0);
    }
}

TEST_F(ToolDecode, PitchEffects) {
    const auto plain = samplesViaSox(decode("plain.wav"));
    const auto octave = samplesViaSox(decode("octave.wav", {"--pitch-shift", "12"}));
    const auto lower = samplesViaSox(decode("lower.wav", {"--pitch-shift", "-12"}));
    const auto flat = samplesViaSox(decode("flat.wav", {"--monotone", "200"}));
    // The same steady vowel stretch in which the speech test finds a pitch between 100 and 160 Hz.
    const std::size_t b = frameStart(26), e = frameStart(30);
    const double base = pitchOf(plain, b, e);
    // Shifts are in semitones, so 12 doubles the pitch and -12 halves it. Each tolerance in this
    // test is 10 percent of its target.
    EXPECT_NEAR(pitchOf(octave, b, e) / base, 2.0, 0.2);
    EXPECT_NEAR(pitchOf(lower, b, e) / base, 0.5, 0.05);
    // Four places spread over the utterance show that the pitch stays at 200 Hz throughout, not
    // just where it happens to be near.
    for (std::size_t frame : {16, 28, 50, 75}) {
        EXPECT_NEAR(pitchOf(flat, frameStart(frame), frameStart(frame + 4)), 200.0, 20.0) << frame;
    }
}

TEST_F(ToolDecode, EchoAddsADelayedCopy) {
    const auto x = samplesViaSox(decode("plain.wav"));
    const auto y = samplesViaSox(decode("echo.wav", {"--echo", "3"}));  // y = 0.99 x + 0.76 x[-360]
    ASSERT_EQ(x.size(), y.size());
    std::size_t checked = 0;
    for (std::size_t t = 0; t < x.size(); ++t) {
        // The delay of 360 samples is two frames, 45 ms. The index is unsigned, so without the
        // test for t >= 360 the subtraction would wrap round and read far outside the vector.
        const double expected = 0.99 * x[t] + (t >= 360 ? 0.76 * x[t - 360] : 0.0);
        // Sums near or beyond the 16-bit limits may be clipped and would not match the formula.
        // For example, 30000 with an earlier 10000 gives 29700 + 7600 = 37300 and is skipped.
        if (std::abs(expected) > 32000) continue;
        ASSERT_NEAR(y[t], expected, 2.0) << "sample " << t;
        ++checked;
    }
    // Guards against a loop that skipped nearly everything: more than 14742 of the 16380 samples
    // must have been compared.
    EXPECT_GT(checked, x.size() * 9 / 10);
    // Through standard output and as AIFF the samples are the same.
    const ProcessResult piped = runTool({"decode", hello, "-o", "-", "--echo", "3"});
    EXPECT_TRUE(sameBytes(waveData(piped.out), waveData(readText(dir.file("echo.wav")))));
    EXPECT_EQ(samplesViaSox(decode("echo.aif", {"--echo", "3"})), y);
}

TEST_F(ToolDecode, LostFramesFadeToSilence) {
    const auto plain = samplesViaSox(decode("plain.wav"));
    const auto lossy = samplesViaSox(decode("lossy.wav", {"--lose-frames", "14-30"}));
    // A declared loss replaces a frame's block and never adds one.
    ASSERT_EQ(lossy.size(), plain.size());
    // The first lost frame fades out; the rest of the gap is quiet; speech comes back after it.
    EXPECT_LT(rms(lossy, frameStart(17), frameStart(30)), rms(plain, frameStart(17), frameStart(30)) / 30);
    EXPECT_GT(rms(lossy, frameStart(50), frameStart(56)), rms(plain, frameStart(50), frameStart(56)) / 2);

    const std::string a = readText(decode("a.wav", {"--lose", "30", "--seed", "5"}));
    const std::string b = readText(decode("b.wav", {"--lose", "30", "--seed", "5"}));
    const std::string c = readText(decode("c.wav", {"--lose", "30", "--seed", "6"}));
    // The same seed must lose the same frames, so the files agree byte for byte; another seed must
    // give a different result.
    EXPECT_TRUE(sameBytes(a, b));
    EXPECT_FALSE(sameBytes(a, c));
    EXPECT_FALSE(sameBytes(a, readText(dir.file("plain.wav"))));
    // A loss rate of 0 must leave the whole file unchanged, header included.
    EXPECT_TRUE(sameBytes(readText(decode("none.wav", {"--lose", "0"})), readText(dir.file("plain.wav"))));
}

TEST_F(ToolDecode, BatchInParallelEqualsOneByOne) {
    const std::string expected = readText(decode("plain.wav"));
    std::filesystem::create_directory(dir.file("in"));
    std::filesystem::create_directory(dir.file("out"));
    std::vector<std::string> args{"decode", "-j", "4", "-o", dir.file("out"), "-q"};
    // Six inputs for four jobs, so there are more files than can be decoded at once. Working on
    // copies also lets the last step write beside the inputs without touching the examples.
    for (int i = 0; i < 6; ++i) {
        const std::string name = dir.file("in/speech" + std::to_string(i) + ".qel");
        std::filesystem::copy_file(hello, name);
        args.push_back(name);
    }
    const ProcessResult r = runTool(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(sameBytes(readText(dir.file("out/speech" + std::to_string(i) + ".wav")), expected)) << i;
    }
    // "-o DIR/" makes the directory; without the slash a missing one is a usage error that says so.
    const std::vector<std::string> two{dir.file("in/speech0.qel"), dir.file("in/speech1.qel")};
    const ProcessResult missing = runTool({"decode", "-q", two[0], two[1], "-o", dir.file("absent")});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_TRUE(contains(missing.err, "end the name with /")) << missing.err;
    // Neither made nor made/deeper exists yet, so both levels have to be created.
    const ProcessResult made = runTool({"decode", "-q", two[0], two[1], "-o", dir.file("made/deeper") + "/"});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    EXPECT_TRUE(sameBytes(readText(dir.file("made/deeper/speech1.wav")), expected));
    // Without -o each output lands beside its input.
    const ProcessResult beside = runTool({"decode", dir.file("in/speech0.qel"), dir.file("in/speech1.qel")});
    EXPECT_EQ(beside.exitCode, 0) << beside.err;
    EXPECT_TRUE(sameBytes(readText(dir.file("in/speech1.wav")), expected));
}

TEST_F(ToolDecode, UsageErrorsExitWith2) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"decode"},
        {"transcode", hello},
        {"decode", hello, "--bits", "12"},
        {"decode", hello, "--time-scale", "6"},
        {"decode", hello, "--time-scale", "0.1"},
        {"decode", hello, "--pitch-shift", "25"},
        {"decode", hello, "--monotone", "50"},
        {"decode", hello, "--pitch-shift", "3", "--monotone", "100"},
        {"decode", hello, "--echo", "6"},
        {"decode", hello, "--method", "4"},
        {"decode", hello, "--lose", "101"},
        {"decode", hello, "--lose-frames", "5-2"},
        {"decode", hello, "--format", "ogg"},
        {"decode", hello, "-o", dir.file("out.mp3")},
        {"decode", hello, hello, "-o", dir.file("one.wav")},
        {"decode", hello, "-", "-o", dir.path().string()},
        {"decode", hello, "-o", "-", "--format", "aiff"},
        {"decode", hello, "--no-such-option"},
    };
    // The trace line is built from all arguments because the first case has none to index.
    for (const auto& args : cases) {
        std::string line;
        for (const auto& a : args) line += a + " ";
        SCOPED_TRACE(line);
        const ProcessResult r = runTool(args);
        // Exit code 2 is for a wrong command line; failures while decoding give 1.
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_TRUE(contains(r.err, "zorvik: ")) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
    // Cases that name an output here, such as out.mp3 and one.wav, must be refused before any file
    // is created.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(ToolDecode, FailuresNameTheFileAndTheStatus) {
    const std::string garbage = dir.file("garbage.qel");
    // The bytes are all alike and carry no container tag, so the file opens but is rejected as a
    // container.
    writeFileBytes(garbage, std::vector<std::uint8_t>(200, 0x5a));
    const std::string missing = dir.file("missing.qel");

    // The trace below reads args[1] as the input and args[3] as the output, so each case must keep
    // the order command, input, -o, output.
    struct FailureCase {
        std::vector<std::string> args;
        ProcessOptions options;
        std::vector<std::string> said;  // parts of the message
    };
    // /dev/full opens normally and then fails every write with "No space left on device", so the
    // error comes up only once output is written. The echo case repeats this with an effect
    // switched on.
    const FailureCase cases[] = {
        {{"decode", missing, "-o", dir.file("a.wav")}, {}, {missing, dcmpStatusText(DCMP_E_OPEN_INPUT), "status 226"}},
        {{"decode", garbage, "-o", dir.file("b.wav")}, {}, {garbage, dcmpStatusText(DCMP_E_CONTAINER_TAG), "status 205"}},
        {{"decode", hello, "-o", "/dev/full"}, {}, {hello, "/dev/full", "No space left on device"}},
        {{"decode", hello, "-o", "-"}, {"", true}, {"standard output", "Broken pipe"}},
        {{"decode", hello, "-o", "/dev/full", "--echo", "1"}, {}, {"/dev/full", "No space left on device"}},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.args[1] + " -o " + c.args[3]);
        const ProcessResult r = runTool(c.args, c.options);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        for (const std::string& part : c.said) EXPECT_TRUE(contains(r.err, part)) << r.err;
    }
    // A failed decode leaves no output, nor a temporary file.
    EXPECT_EQ(std::filesystem::directory_iterator(dir.path())->path(), garbage);
    // The order of directory entries is unspecified, so the count is needed as well: together the
    // two checks prove that the garbage input is the only file left.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    // Cleaning up after the failed writes must not delete the device or put a regular file in its
    // place. The word struct is required because a function has the same name.
    struct stat info {};
    EXPECT_EQ(stat("/dev/full", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
}

TEST_F(ToolDecode, AnExistingOutputNeedsForce) {
    const std::string out = dir.file("kept.wav");
    writeFileBytes(out, {'k', 'e', 'e', 'p'});
    const ProcessResult r = runTool({"decode", hello, "-o", out});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(r.err, out) && contains(r.err, "--force")) << r.err;
    EXPECT_EQ(readText(out), "keep");

    EXPECT_EQ(runTool({"decode", hello, "-o", out, "--force"}).exitCode, 0);
    EXPECT_EQ(readText(out).substr(0, 4), "RIFF");
    // The input itself is never replaced, even with --force.
    const std::string twin = dir.file("twin.wav");
    // Without -o the output is named after the input with .wav, which for twin.wav is the input
    // itself. A copy is used so that a failure here cannot damage the example.
    std::filesystem::copy_file(examplePath("synthetic-wave.wav"), twin);
    const ProcessResult self = runTool({"decode", twin, "-f"});
    EXPECT_EQ(self.exitCode, 1);
    EXPECT_TRUE(sameBytes(readText(twin), readText(examplePath("synthetic-wave.wav"))));
}

TEST(ToolConventions, MessagesSayWhatIsWrong) {
    TempDir dir;
    const std::string hello = examplePath("synthetic.qel");
    const std::string pcm = dir.file("speech.wav");
    // Makes a genuine PCM file of 0.2 seconds. If sox fails the test stops, since the PCM case
    // would otherwise report a missing file instead.
    ASSERT_EQ(runShell("sox -n -r 8000 -b 16 -c 1 '" + pcm + "' synth 0.2 sine 300").exitCode, 0);
    const std::string cut = dir.file("cut.qel");
    const std::string whole = readText(hello);
    // The first 300 bytes keep the header, which still announces 91 frames, but only 36 whole
    // frames of data.
    std::vector<std::uint8_t> head(whole.begin(), whole.begin() + 300);
    writeFileBytes(cut, head);
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::vector<std::string> said;
    };
    // Detail 2 is the system's error number for a missing file. The cut file is a success with a
    // remark: the frames that are there get decoded, so the exit code stays 0.
    const std::vector<Case> cases = {
        {{"dekode", hello}, 2, {"unknown command \"dekode\"", "did you mean \"decode\""}},
        {{"inof", hello}, 2, {"did you mean \"info\""}},
        {{"decode", hello, "--bits", "abc"}, 2, {"\"abc\" is not a number", "zorvik decode --help"}},
        {{"encode", hello, "--rate", "fast"}, 2, {"\"fast\" is not a number", "zorvik encode --help"}},
        {{"decode", dir.file("missing.qel"), "-o", dir.file("m.wav")}, 1, {"No such file or directory", "status 226, detail 2"}},
        {{"decode", pcm, "-o", dir.file("p.wav")}, 1, {"a PCM WAVE file", "zorvik encode"}},
        {{"decode", cut, "-o", dir.file("c.wav")}, 0, {"ends after 36 of the 91 frames"}},
        {{"decode", cut, "-o", dir.file("e.wav"), "--echo", "1"}, 0, {"ends after 36 of the 91 frames"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const ProcessResult r = runTool(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        for (const std::string& part : c.said) EXPECT_TRUE(contains(r.err, part)) << r.err;
        EXPECT_FALSE(contains(r.err, "begins with")) << r.err;
    }
    // A reader that has gone away: one line at most.
    ProcessOptions gone;
    gone.closeStdoutAtOnce = true;
    for (const std::vector<std::string>& args : {std::vector<std::string>{"decode", hello, "-o", "-"},
                                                 std::vector<std::string>{"info", hello, "--frames"}}) {
        const ProcessResult r = runTool(args, gone);
        // No message at all is fine too; what must not happen is a message for every failed write.
        EXPECT_LE(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

TEST(ToolConventions, VersionAndHelp) {
    const ProcessResult version = runTool({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // The tool, the library's version and what the build holds.
    EXPECT_EQ(version.out.rfind("zorvik ", 0), 0u) << version.out;
    // The test asks the library it is linked with, so the tool must report that same version.
    EXPECT_TRUE(contains(version.out, std::string("library ") + dcmpVersionString())) << version.out;
    EXPECT_TRUE(contains(version.out, "synthesis methods 1, 2 and 3")) << version.out;
    EXPECT_TRUE(contains(version.out, "sound devices: null, capture")) << version.out;
    // Each command's help shows its own examples only.
    for (const char* command : {"decode", "play", "info", "encode"}) {
        const ProcessResult help = runTool({command, "--help"});
        EXPECT_EQ(help.exitCode, 0) << command;
        EXPECT_TRUE(contains(help.out, "Examples:")) << command;
        for (const char* other : {"decode", "play", "info", "encode"}) {
            // Comparing the two truth values checks both directions: a command's own example must
            // appear and the other three must not. The two leading spaces and the trailing one aim
            // the search at indented example lines rather than at mentions in the text.
            EXPECT_EQ(contains(help.out, std::string("  zorvik ") + other + " "), std::string(other) == command)
                << command << " shows " << other;
        }
    }
    for (const char* command : {"decode", "play"}) EXPECT_TRUE(contains(runTool({command, "--help"}).out, "5 dB quieter"));
    EXPECT_TRUE(contains(runTool({"play", "--help"}).out, "null:realtime"));
    // Help that cannot be written is a failure.
    EXPECT_EQ(runShell(std::string(ZORVIK_TOOL_PATH) + " --help > /dev/full").exitCode, 1);
    EXPECT_EQ(runShell(std::string(ZORVIK_TOOL_PATH) + " decode --help > /dev/full").exitCode, 1);
}

}  // namespace
}  // namespace zorvik::test
