// The tool under hostile use: losses that must not depend on where the
// output goes, colliding batch outputs, inputs that can be read only once,
// signals while blocked, endless inputs, odd sample rates, streamed WAVE
// headers and the capture device.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "run_process.h"
#include "support/frames.h"
#include "support/record.h"

namespace zorvik::test {
namespace {

// 91 frames of 180 samples make 16380 samples; at two bytes each, the decoded sound is 32760
// bytes, the size the tests below expect.
constexpr std::size_t kSamples = 91 * 180;  // the synthetic sample utterance

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
std::string tool() { return ZORVIK_TOOL_PATH; }
std::string quoted(const std::string& path) { return "'" + path + "'"; }

// Files in a directory, hidden ones (temporary outputs) included.
std::vector<std::string> filesIn(const std::string& dir) {
    // The iterator leaves out only "." and "..", so a leftover name that begins with a dot still
    // makes the emptiness checks fail. The order is unspecified, so callers may only ask whether
    // there are names.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    return names;
}

// Reads four bytes, lowest first, as RIFF stores its sizes: F8 7F 00 00 gives 0x7FF8, or 32760.
// Each char passes through uint8_t first, because a signed char F8 would widen to 0xFFFFFFF8 and
// fill the upper bytes. Nothing checks the range here: the caller must know that at + 3 lies
// inside the image.
std::uint32_t le32(const std::string& image, std::size_t at) {
    return std::uint32_t(std::uint8_t(image[at])) | std::uint32_t(std::uint8_t(image[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(image[at + 2])) << 16 | std::uint32_t(std::uint8_t(image[at + 3])) << 24;
}

// GoogleTest builds a new fixture object for each test, so `dir` is not shared and the tests can
// reuse names such as "out" and "fifo".
class ToolHostile : public ::testing::Test {
protected:
    TempDir dir;
    const std::string hello = examplePath("synthetic.qel");

    // Returns whatever the tool wrote to standard output, which is sound only when the arguments
    // hold "-o -"; calls that name a file use this just to run the tool and check its exit code.
    // The result still has its WAVE header unless raw was asked for, hence the waveData around
    // most calls. EXPECT is used because ASSERT macros cannot stand in a function that returns a
    // value.
    std::string pcmOf(const std::vector<std::string>& args) {
        std::vector<std::string> all{"decode", hello, "-q"};
        all.insert(all.end(), args.begin(), args.end());
        const ProcessResult r = runTool(all);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.out;
    }
};

TEST_F(ToolHostile, DeclaredLossesGiveOnePcmForEveryOutput) {
    // One loss names its frames, the other is drawn from a fixed seed, so repeated runs can be
    // compared byte for byte.
    for (const std::vector<std::string>& loss : {std::vector<std::string>{"--lose-frames", "10-20"},
                                                 std::vector<std::string>{"--lose", "30", "--seed", "5"}}) {
        SCOPED_TRACE(loss[1]);
        // Puts the same loss options at the end of each command, so that only the route to the
        // output differs. It takes its arguments by value and appends to the copy.
        auto with = [&](std::vector<std::string> args) {
            args.insert(args.end(), loss.begin(), loss.end());
            return args;
        };
        // The reference for the rest of this pass: each later output must hold exactly these
        // samples, once its header is taken off.
        const std::string piped = waveData(pcmOf(with({"-o", "-"})));
        EXPECT_EQ(piped.size(), kSamples * 2) << "a declared loss must replace a block, never add one";
        EXPECT_TRUE(sameBytes(pcmOf(with({"-o", "-", "--format", "raw"})), piped));
        // The WAVE twin, as a file and through standard input.
        const ProcessResult twin = runTool(with({"decode", "-q", examplePath("synthetic-wave.wav"), "-o", "-"}));
        EXPECT_TRUE(sameBytes(waveData(twin.out), piped));
        const ProcessResult fromStdin =
            runTool(with({"decode", "-q", "-", "-o", "-"}), {readText(examplePath("synthetic-wave.wav"))});
        EXPECT_TRUE(sameBytes(waveData(fromStdin.out), piped));

        // The second pass writes the same names again without -f, so the outputs of the first have
        // to go. The "in" directory stays, which is why the copies further down allow overwriting.
        std::filesystem::remove_all(dir.file("out"));
        std::filesystem::create_directories(dir.file("out"));
        for (const char* name : {"x.wav", "x.raw"}) {
            const std::string path = dir.file(std::string("out/") + name);
            pcmOf(with({"-o", path}));
            const std::string bytes = readText(path);
            EXPECT_TRUE(sameBytes(std::string(name) == "x.wav" ? waveData(bytes) : bytes, piped)) << name;
        }
        pcmOf(with({"-o", dir.file("out/x.aif")}));
        // AIFF keeps its samples high byte first, so the file cannot be compared directly and sox
        // turns it into numbers. Viewing those as bytes matches the WAVE data only on a
        // little-endian host.
        const auto aiff = samplesViaSox(dir.file("out/x.aif"));
        EXPECT_TRUE(sameBytes(std::string(reinterpret_cast<const char*>(aiff.data()), aiff.size() * 2), piped));

        // A batch in parallel.
        std::filesystem::create_directories(dir.file("in"));
        std::filesystem::copy_file(hello, dir.file("in/a.qel"), std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file(hello, dir.file("in/b.qel"), std::filesystem::copy_options::overwrite_existing);
        // Both inputs are copies of one file, so b.wav can equal the single decode only if the
        // loss pattern starts afresh for each input instead of running on from a to b.
        const ProcessResult batch = runTool(with({"decode", "-q", "-j", "2", dir.file("in/a.qel"),
                                                  dir.file("in/b.qel"), "-o", dir.file("out")}));
        EXPECT_EQ(batch.exitCode, 0) << batch.err;
        EXPECT_TRUE(sameBytes(waveData(readText(dir.file("out/b.wav"))), piped));

        // The echo effect keeps the length, and its output is the same through a pipe and in a file.
        const std::string echoed = waveData(pcmOf(with({"-o", "-", "--echo", "2"})));
        EXPECT_EQ(echoed.size(), kSamples * 2);
        pcmOf(with({"-o", dir.file("out/echo.wav"), "--echo", "2"}));
        EXPECT_TRUE(sameBytes(waveData(readText(dir.file("out/echo.wav"))), echoed));

        // The capture device puts what would be played into a file, so playback is held to the
        // same bytes as decoding: added silence or a dropped block would show.
        const ProcessResult played =
            runTool(with({"play", hello, "-q", "--device", "capture:" + dir.file("out/played.wav")}));
        EXPECT_EQ(played.exitCode, 0) << played.err;
        EXPECT_TRUE(sameBytes(waveData(readText(dir.file("out/played.wav"))), piped));
    }
}

TEST_F(ToolHostile, CollidingBatchOutputsAreRefusedBeforeStarting) {
    std::filesystem::create_directories(dir.file("a"));
    std::filesystem::create_directories(dir.file("b"));
    std::filesystem::create_directories(dir.file("out"));
    std::filesystem::copy_file(hello, dir.file("a/x.qel"));
    std::filesystem::copy_file(hello, dir.file("b/x.qel"));
    // Both inputs would become out/x.wav. Finding the directory empty with one job as well as with
    // two means that the clash is found before the first decode, not when the second output is
    // opened.
    for (const char* jobs : {"1", "2"}) {
        const ProcessResult r =
            runTool({"decode", "-q", "-j", jobs, dir.file("a/x.qel"), dir.file("b/x.qel"), "-o", dir.file("out")});
        EXPECT_EQ(r.exitCode, 2) << jobs;
        EXPECT_TRUE(contains(r.err, "x.wav")) << r.err;
        EXPECT_TRUE(filesIn(dir.file("out")).empty()) << "nothing is written when outputs collide";
    }
}

TEST_F(ToolHostile, InputThatCanBeReadOnlyOnce) {
    const std::string expected = waveData(pcmOf({"-o", "-"}));
    for (const char* name : {"synthetic.qel", "synthetic-wave.wav"}) {
        SCOPED_TRACE(name);
        const std::string in = quoted(examplePath(name));
        const std::string out = dir.file(std::string("o-") + name + ".wav");
        const std::string fifo = dir.file("fifo");
        // mkfifo fails if the name exists, as it does on the second pass. On the first there is
        // nothing to remove, which is not an error.
        std::filesystem::remove(fifo);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // A named FIFO, a pipe behind /dev/stdin and a process substitution each hand over their
        // bytes once, so opening the input again or seeking back would lose data or hang; timeout
        // bounds the hang. The first cat runs in the background because opening a FIFO blocks
        // until the other end is opened too. All three write the same output, hence -f.
        const std::vector<std::string> commands = {
            "cat " + in + " > " + quoted(fifo) + " & timeout 20 " + tool() + " decode -q " + quoted(fifo) +
                " -o " + quoted(out) + " -f",
            "cat " + in + " | timeout 20 " + tool() + " decode -q /dev/stdin -o " + quoted(out) + " -f",
            "timeout 20 " + tool() + " decode -q <(cat " + in + ") -o " + quoted(out) + " -f"};
        for (const std::string& command : commands) {
            // The "<( )" form belongs to bash and is not in plain sh, so bash is named here. The
            // exit code is that of the last command, the tool under timeout, which would give 124
            // if time ran out.
            const ProcessResult r = runProcess({"/bin/bash", "-c", command});
            EXPECT_EQ(r.exitCode, 0) << command << "\n" << r.err;
            EXPECT_TRUE(sameBytes(waveData(readText(out)), expected)) << command;
        }
        const ProcessResult info =
            runShell("cat " + in + " | timeout 20 " + tool() + " info /dev/stdin --json");
        EXPECT_EQ(info.exitCode, 0) << info.err;
        EXPECT_TRUE(contains(info.out, "\"frames\": 91")) << info.out;
    }
}

TEST_F(ToolHostile, OneSignalEndsTheToolWhereverItWaits) {
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A writer that never writes: the tool waits on the FIFO's first bytes.
    const int writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    // On Linux, opening a FIFO with O_RDWR returns at once, without waiting for a reader. As this
    // descriptor also counts as a writer, the tool can open the FIFO but then gets neither data
    // nor end of file. O_CLOEXEC keeps the descriptor out of the programs started below.
    ASSERT_GE(writer, 0);
    std::filesystem::create_directories(dir.file("out"));
    // The output has a directory of its own, so that the FIFO is not counted among the leftovers.
    const std::string out = dir.file("out/x.wav");
    struct Wait {
        const char* what;
        std::vector<std::string> args;
        // True where the tool reads standard input: it must stay open and silent, since an end of
        // file would finish the wait before the signal comes.
        bool stdinOpen;
    };
    const std::vector<Wait> waits = {
        {"standard input", {"decode", "-", "-o", out}, true},
        {"filling the echo buffer", {"decode", "-", "-o", out, "--echo", "1"}, true},
        {"a FIFO", {"decode", fifo, "-o", out}, false},
        {"a FIFO for info", {"info", fifo}, false},
        {"standard input for play", {"play", "-", "--device", "null"}, true},
    };
    for (const int sig : {SIGINT, SIGTERM}) {
        for (const Wait& wait : waits) {
            SCOPED_TRACE(std::string(wait.what) + (sig == SIGINT ? ", SIGINT" : ", SIGTERM"));
            ProcessOptions options;
            options.holdStdinOpen = wait.stdinOpen;
            // Half a second gives the tool time to start and block. The limit of 8 seconds keeps a
            // tool that ignores the signal from hanging the test.
            options.interruptAfterSeconds = 0.5;
            options.interruptSignal = sig;
            options.killAfterSeconds = 8;
            const ProcessResult r = runTool(wait.args, options);
            // No signal and exit code 1 together mean that the tool caught the signal and left by
            // itself; death by the default action would skip the removal of its temporary output.
            EXPECT_EQ(r.signal, 0) << "the first signal was not honoured";
            EXPECT_EQ(r.exitCode, 1) << r.err;
            EXPECT_TRUE(filesIn(dir.file("out")).empty()) << "a temporary output was left behind";
        }
    }
    // Two signals at once: the second may end the tool before the first is
    // handled, and still nothing is left behind.
    ProcessOptions twice;
    twice.holdStdinOpen = true;
    twice.interruptAfterSeconds = 0.5;
    twice.interruptTwice = true;
    twice.killAfterSeconds = 8;
    const ProcessResult r = runTool({"decode", "-", "-o", out}, twice);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_TRUE(filesIn(dir.file("out")).empty()) << "a temporary output was left behind";
    // Kept open until all the runs are over: closing it earlier would give the FIFO cases an end
    // of file instead of a wait.
    close(writer);
}

TEST_F(ToolHostile, InfoStopsOnEndlessInput) {
    ProcessOptions options;
    options.killAfterSeconds = 20;
    // The shell ends with the status of echo, so the tool's own status travels in the text. The
    // newline in the expected "status 1\n" matters, because a timeout prints "status 124", which
    // also begins with "status 1".
    const ProcessResult piped = runShell("timeout -k 5 15 " + tool() + " info - < /dev/zero; echo \"status $?\"");
    EXPECT_TRUE(contains(piped.out, "status 1\n")) << piped.out;
    EXPECT_TRUE(contains(piped.err, "not a compressed speech file")) << piped.err;
    const ProcessResult device = runTool({"info", "/dev/zero"}, options);
    EXPECT_EQ(device.exitCode, 1);
    // The system reports a size of 0 for /dev/zero. Believing it would make the input look too
    // short, so the verdict has to come from bytes that were read.
    EXPECT_FALSE(contains(device.err, "too short")) << device.err;
    EXPECT_TRUE(contains(device.err, "not a compressed speech file")) << device.err;
    // A container followed by endless bytes: the header is shown.
    const ProcessResult header =
        runShell("cat " + quoted(hello) + " /dev/zero | timeout -k 5 15 " + tool() + " info - --json");
    EXPECT_EQ(header.exitCode, 0) << header.err;
    EXPECT_TRUE(contains(header.out, "\"frames\": 91")) << header.out;
    EXPECT_TRUE(contains(header.out, "goes on beyond")) << header.out;
}

TEST_F(ToolHostile, ContainerRatesNoReaderOpensAreRefused) {
    // A rate of 0 would make the duration a division by zero. A rate of 1 is refused too, so a
    // test for zero alone is not enough.
    for (const std::uint32_t rate : {0u, 1u}) {
        test::ContainerInfo info;
        info.sampleRate = rate;
        const std::string in = dir.file("rate" + std::to_string(rate) + ".qel");
        writeFileBytes(in, test::makeContainer(std::vector<test::Frame>(10, test::makeFrame(8, 100, 30)), info));
        const ProcessResult r = runTool({"decode", in, "-o", dir.file("rate.wav")});
        EXPECT_EQ(r.exitCode, 1) << rate;
        EXPECT_TRUE(contains(r.err, "sample rate")) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file("rate.wav")));
    }
}

TEST_F(ToolHostile, StreamedWaveFollowsTheStreamingConvention) {
    // A pipe: sox reads it without a warning.
    const ProcessResult sox = runShell(tool() + " decode -q " + quoted(hello) + " -o - | sox -V2 -t wav - -t raw - | wc -c");
    // The header has gone down the pipe before the length is known and cannot be changed
    // afterwards. Had it promised an ordinary length that the data did not reach, sox would warn
    // of an early end. wc then counts the bare samples, 32760 bytes.
    EXPECT_EQ(sox.exitCode, 0);
    EXPECT_FALSE(contains(sox.err, "EOF")) << sox.err;
    EXPECT_FALSE(contains(sox.err, "WARN")) << sox.err;
    EXPECT_TRUE(contains(sox.out, std::to_string(kSamples * 2))) << sox.out;
    // Standard output a regular file: the sizes are rewritten at the end.
    const std::string file = dir.file("stdout.wav");
    ASSERT_EQ(runShell(tool() + " decode -q " + quoted(hello) + " -o - > " + quoted(file)).exitCode, 0);
    const std::string image = readText(file);
    // The RIFF size at offset 4 leaves out the first 8 bytes of the file, and the data size at
    // offset 40 counts the samples alone. With a 44-byte header and 32760 bytes of samples the
    // file has 32804 bytes, and the first field holds 32796.
    EXPECT_EQ(le32(image, 4), image.size() - 8);
    EXPECT_EQ(le32(image, 40), kSamples * 2);
    EXPECT_EQ(soxi("-s", file), std::to_string(kSamples));
    // Appending to a file that holds something already: the header is where writing began.
    const std::string appended = dir.file("appended.bin");
    writeFileBytes(appended, {'a', 'b', 'c'});
    ASSERT_EQ(runShell(tool() + " decode -q " + quoted(hello) + " -o - >> " + quoted(appended)).exitCode, 0);
    const std::string all = readText(appended);
    // Three old bytes and a 44-byte header make 47, and the read at 3 + 40 below reaches byte 46,
    // so the length must be settled first.
    ASSERT_GT(all.size(), 47u);
    // The shell opens a ">>" file in append mode, where Linux sends even a positioned write to the
    // end. Sizes written back without regard to that would land behind the samples, and ones
    // placed from the start of the file would miss the header by three bytes.
    EXPECT_EQ(all.substr(3, 4), "RIFF");
    EXPECT_EQ(le32(all, 3 + 40), kSamples * 2);
}

TEST_F(ToolHostile, CaptureFollowsTheOutputRules) {
    const std::string existing = dir.file("played.wav");
    writeFileBytes(existing, {'k', 'e', 'e', 'p'});
    const ProcessResult refused = runTool({"play", hello, "-q", "--device", "capture:" + existing});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(contains(refused.err, "--force")) << refused.err;
    // The old content must survive, so the refusal has to come before the file is opened for
    // writing.
    EXPECT_EQ(readText(existing), "keep");
    const ProcessResult forced = runTool({"play", hello, "-q", "-f", "--device", "capture:" + existing});
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    // The forced capture becomes the reference for the other two formats.
    const std::string wave = readText(existing);
    EXPECT_EQ(wave.substr(0, 4), "RIFF");
    // The extension chooses the format, as for decode -o.
    for (const char* name : {"played.raw", "played.aif"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.file(name);
        const ProcessResult r = runTool({"play", hello, "-q", "--device", "capture:" + path});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const std::string bytes = readText(path);
        if (std::string(name) == "played.raw") {
            EXPECT_TRUE(sameBytes(bytes, waveData(wave)));
        } else {
            EXPECT_EQ(bytes.substr(0, 4), "FORM");
            const auto samples = samplesViaSox(path);
            EXPECT_TRUE(sameBytes(std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * 2),
                                  waveData(wave)));
        }
    }
    const ProcessResult unknown = runTool({"play", hello, "-q", "--device", "capture:" + dir.file("played.xyz")});
    // An extension without a format is an error in the command line and gives 2, while the
    // existing file above gave 1.
    EXPECT_EQ(unknown.exitCode, 2);
}

TEST_F(ToolHostile, EncodeRefusesEndlessInputAndUnusableRates) {
    // Endless input encodes in constant memory; --max-input, asked for, stops it after 4 MB.
    const ProcessResult piped = runShell("timeout -k 5 20 " + tool() + " encode --rate 8000 --max-input 4000000 - -o " +
                                         quoted(dir.file("z.qel")) + " < /dev/zero; echo \"status $?\"");
    // "status 1" is the tool's own refusal; had timeout ended it, the text would be "status 124".
    EXPECT_TRUE(contains(piped.out, "status 1\n")) << piped.out;
    EXPECT_TRUE(contains(piped.err, "larger than")) << piped.err;
    ProcessOptions options;
    options.killAfterSeconds = 20;
    const ProcessResult device =
        runTool({"encode", "/dev/zero", "--rate", "8000", "--max-input", "4000000", "-o", dir.file("z.qel")}, options);
    EXPECT_EQ(device.exitCode, 1);
    EXPECT_TRUE(contains(device.err, "larger than")) << device.err;
    // Both runs name the same output, so this one check covers what either could have left.
    EXPECT_FALSE(std::filesystem::exists(dir.file("z.qel")));

    // A WAVE file declaring 1 Hz, and raw input at 999 Hz.
    const std::string slow = dir.file("slow.wav");
    ASSERT_EQ(runShell("sox -n -r 1000 -b 16 -c 1 " + quoted(slow) + " synth 0.5 sine 100").exitCode, 0);
    std::string image = readText(slow);
    // Bytes 24 to 27 of the header hold the sample rate, lowest byte first: E8 03 00 00 for 1000
    // becomes 01 00 00 00 for 1. The file is made at 1000 Hz and then patched, so the rest of it
    // stays as sox wrote it.
    image[24] = 1;
    image[25] = image[26] = image[27] = 0;
    std::vector<std::uint8_t> bytes(image.begin(), image.end());
    writeFileBytes(slow, bytes);
    const ProcessResult oneHz = runTool({"encode", slow, "-o", dir.file("slow.qel")}, options);
    EXPECT_EQ(oneHz.exitCode, 1);
    EXPECT_TRUE(contains(oneHz.err, "below 1000 Hz")) << oneHz.err;
    // 999 is the first whole rate below the limit. It stands on the command line, so the code is
    // 2, while the bad rate inside the file gave 1.
    EXPECT_EQ(runTool({"encode", slow, "--rate", "999", "-o", dir.file("slow.qel")}).exitCode, 2);
}

}  // namespace
}  // namespace zorvik::test
