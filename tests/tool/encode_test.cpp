// `zorvik encode` from the outside: input encoded as it arrives, signals,
// outputs it refuses, and what it says about odd inputs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include "run_process.h"
#include "support/record.h"

namespace zorvik::test {
namespace {

// Drives the encoder through pipes, shell redirections and files made by sox, then checks exit
// status, messages and the bytes of the container. The container is read by fixed offsets: a
// 56-byte header with the frame count at byte 20, then frames of 54 bits for 180 samples each. A
// count of 0xFFFFFFFF marks a header written before the length was known, and several tests turn
// on whether it was later replaced. Expected status is 2 for a refused command line and 1 for
// unusable input or an interrupted run.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
// Single quotes keep the shell from splitting or expanding the path; the path itself must not
// contain one.
std::string quoted(const std::string& path) { return "'" + path + "'"; }

std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> names;
    // Only the last path component is kept, and the iteration order is unspecified, so comparing
    // the result with a list is dependable only for a single expected name.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    return names;
}

// The little-endian u32 at `at` of a file image.
std::uint32_t le32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    // Goes from the highest byte down, so 2D 00 00 00 gives 45. The cast to an unsigned byte
    // matters where char is signed: 0xFF would otherwise widen to -1 and set all the upper bits.
    // The caller must make sure that four bytes exist at the offset.
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(s[at + static_cast<std::size_t>(i)]);
    return v;
}

// Raw 8000 Hz PCM of a voice-like tone, `seconds` long.
std::string rawSpeech(double seconds) {
    std::string bytes;
    for (std::size_t i = 0; i < static_cast<std::size_t>(seconds * 8000); ++i) {
        const double t = static_cast<double>(i) / 8000.0;
        // The two amplitudes add up to at most 9000, so the conversion to 16 bits cannot overflow.
        const auto v = static_cast<std::int16_t>(6000.0 * std::sin(2 * M_PI * 140.0 * t) + 3000.0 * std::sin(2 * M_PI * 420.0 * t));
        bytes.push_back(static_cast<char>(v & 0xFF));
        bytes.push_back(static_cast<char>((v >> 8) & 0xFF));
    }
    return bytes;
}

class ToolEncode : public ::testing::Test {
protected:
    TempDir dir;
    // The sox arguments stand before the path and so describe the output format. The tone lasts
    // one second, which at 8000 Hz is 8000 samples or 45 frames, the last one partly filled. A sox
    // failure is reported with EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    std::string makeWave(const std::string& name, const std::string& soxArgs) {
        const std::string path = dir.file(name);
        EXPECT_EQ(runShell("sox -n " + soxArgs + " " + quoted(path) + " synth 1 sine 200").exitCode, 0);
        return path;
    }
};

TEST_F(ToolEncode, OutputAppearsWhileTheInputPipeIsStillOpen) {
    int toTool[2], fromTool[2];
    ASSERT_EQ(::pipe(toTool), 0);
    ASSERT_EQ(::pipe(fromTool), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(toTool[0], STDIN_FILENO);
        ::dup2(fromTool[1], STDOUT_FILENO);
        // The originals must go once they are duplicated: if the child kept its own copy of
        // toTool[1], its standard input would never reach end of file.
        for (int fd : {toTool[0], toTool[1], fromTool[0], fromTool[1]}) ::close(fd);
        ::execl(ZORVIK_TOOL_PATH, "zorvik", "encode", "--rate", "8000", "-q", "-", "-o", "-", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(toTool[0]);
    ::close(fromTool[1]);
    // 12 s of input, then wait with the pipe still open: the frames of the
    // first seconds must come out.
    const std::string input = rawSpeech(12.0);
    // These 192000 bytes exceed the usual 64 KiB pipe buffer, so the call blocks until the tool
    // has read most of them. That cannot deadlock on the output side, since 534 frames of 54 bits
    // are only about 3.6 KB and fit the other pipe unread.
    ASSERT_EQ(::write(toTool[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    std::string out;
    char buffer[4096];
    // Waits for the header and 200 frames, 56 + 1350 = 1406 bytes, which cover 4.5 s of the 12 s
    // sent. A poll that times out also uses up a round, so a silent tool ends the loop after about
    // 20 s.
    for (int waited = 0; waited < 200 && out.size() < 56 + 200 * 54 / 8; ++waited) {
        pollfd p{fromTool[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = ::read(fromTool[0], buffer, sizeof buffer);
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_GE(out.size(), 56u + 200 * 54 / 8) << "frames before the end of the input";
    // The count read below ends at byte 24, so a shorter output has to stop the test here.
    ASSERT_GE(out.size(), 24u);
    EXPECT_EQ(out.substr(0, 4), "QEL!");
    EXPECT_EQ(le32(out, 20), 0xFFFFFFFFu) << "a stream's header counts to the end";
    ::close(toTool[1]);
    // With the write end closed the tool sees the end of its input. Its output is drained before
    // waitpid, because a tool blocked on a full pipe would never exit.
    while (true) {
        const ssize_t n = ::read(fromTool[0], buffer, sizeof buffer);
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fromTool[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // The same container as from a file, but for the header's count, chunk
    // size and pitch summary; and it decodes to the end of its frames.
    const std::string raw = dir.file("speech.raw");
    writeFileBytes(raw, std::vector<std::uint8_t>(input.begin(), input.end()));
    const ProcessResult fromFile = runTool({"encode", "--rate", "8000", raw, "-o", dir.file("speech.qel")});
    ASSERT_EQ(fromFile.exitCode, 0) << fromFile.err;
    const std::string file = readText(dir.file("speech.qel"));
    ASSERT_EQ(out.size(), file.size());
    // Rounds up to whole frames: 96000 samples make 533 full ones and a part, so 534.
    EXPECT_EQ(le32(file, 20), (input.size() / 2 + 179) / 180);
    EXPECT_EQ(out.substr(56), file.substr(56));
    const std::string piped = dir.file("piped.qel");
    writeFileBytes(piped, std::vector<std::uint8_t>(out.begin(), out.end()));
    const ProcessResult a = runTool({"decode", "-q", piped, "-o", "-"});
    const ProcessResult b = runTool({"decode", "-q", dir.file("speech.qel"), "-o", "-"});
    EXPECT_EQ(a.exitCode, 0);
    EXPECT_TRUE(a.err.empty()) << a.err;
    EXPECT_TRUE(sameBytes(a.out, b.out));
}

TEST_F(ToolEncode, SignalsStopAnEncodeAndLeaveNothing) {
    // Ten minutes of noise take the encoder about a second and more.
    const std::string big = dir.file("big.raw");
    ASSERT_EQ(runShell("sox -n -r 8000 -b 16 -c 1 -t raw " + quoted(big) + " synth 600 pinknoise").exitCode, 0);
    for (int signal : {SIGTERM, SIGINT}) {
        ProcessOptions options;
        options.interruptAfterSeconds = 0.3;
        options.interruptSignal = signal;
        options.killAfterSeconds = 20;
        const ProcessResult r = runTool({"encode", "--rate", "8000", big, "-o", dir.file("o.qel")}, options);
        EXPECT_EQ(r.exitCode, 1) << "signal " << signal << ": " << r.err;
        EXPECT_TRUE(contains(r.err, "interrupted")) << r.err;
        // The input must be the only entry: neither o.qel nor a temporary file under another name
        // may remain, and the second signal starts from the same state.
        EXPECT_EQ(filesIn(dir.path().string()), std::vector<std::string>{"big.raw"});
    }
}

TEST_F(ToolEncode, RefusesATerminalAndAudioNames) {
    const std::string wave = makeWave("tone.wav", "-r 8000 -b 16 -c 1");
    // script runs the command on a pseudo-terminal, which makes the tool's standard output a
    // terminal. Error text arrives there too, so the refusal is looked for in out and not in err.
    const ProcessResult terminal =
        runShell("script -qec \"" + std::string(ZORVIK_TOOL_PATH) + " encode " + quoted(wave) + " -o -\" /dev/null");
    EXPECT_TRUE(contains(terminal.out, "refusing to write compressed speech to a terminal")) << terminal.out;
    EXPECT_FALSE(contains(terminal.out, "QEL!"));
    // Standard input is encoded to standard output by default.
    const ProcessResult byDefault =
        runShell("script -qec \"" + std::string(ZORVIK_TOOL_PATH) + " encode - < " + quoted(wave) + "\" /dev/null");
    EXPECT_TRUE(contains(byDefault.out, "refusing to write compressed speech to a terminal")) << byDefault.out;
    EXPECT_FALSE(contains(byDefault.out, "QEL!"));
    for (const char* name : {"x.aiff", "x.AIF", "x.aifc", "x.raw", "x.pcm"}) {
        const ProcessResult r = runTool({"encode", wave, "-o", dir.file(name)});
        EXPECT_EQ(r.exitCode, 2) << name;
        EXPECT_TRUE(contains(r.err, "audio name")) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file(name)));
    }
    // The .wav ending is the exception among audio names, as the container can also be a WAVE
    // file.
    EXPECT_EQ(runTool({"encode", wave, "-o", dir.file("x.wav")}).exitCode, 0);
}

TEST_F(ToolEncode, MakesTheDirectoryThatOutputNamesWithASlash) {
    const std::string a = makeWave("a.wav", "-r 8000 -b 16 -c 1"), b = makeWave("b.wav", "-r 8000 -b 16 -c 1");
    // The single input is the telling case: without regard to the slash, it could be written to a
    // file called deeper. The input count goes into the path, so each round starts with both
    // directory levels absent.
    for (const std::vector<std::string>& inputs : {std::vector<std::string>{a, b}, std::vector<std::string>{a}}) {
        const std::string out = dir.file("made" + std::to_string(inputs.size()) + "/deeper/");
        std::vector<std::string> args{"encode", "-q"};
        args.insert(args.end(), inputs.begin(), inputs.end());
        args.insert(args.end(), {"-o", out});
        const ProcessResult r = runTool(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(std::filesystem::is_regular_file(out + "a.qel")) << out;
        EXPECT_EQ(std::filesystem::is_regular_file(out + "b.qel"), inputs.size() == 2) << out;
    }
}

TEST_F(ToolEncode, RefusesABatchWhoseOutputIsAnotherInput) {
    // p.wav is encoded to p.qel.wav (or p.qel), which the batch also reads:
    // whichever runs first, the user's p.qel.wav would be lost.
    const std::string p = makeWave("p.wav", "-r 8000 -b 16 -c 1");
    const std::string other = makeWave("p.qel.wav", "-r 8000 -b 16 -c 1");
    std::filesystem::copy_file(other, dir.file("p.qel"));
    const std::string before = readText(other);
    // The first two cases swap the order of the inputs. The third spells its input with ./ so that
    // comparing path strings alone would miss the clash, and the fourth reaches it through an
    // output directory. The refusal must hold even with -f.
    const std::vector<std::vector<std::string>> cases = {
        {"encode", "-q", "-f", "--wave", p, other},
        {"encode", "-q", "-f", "--wave", other, p},
        {"encode", "-q", "-f", p, dir.file("./p.qel")},
        {"encode", "-q", "-f", "--wave", p, other, "-o", dir.path().string()},
    };
    for (const auto& args : cases) {
        const ProcessResult r = runTool(args);
        EXPECT_EQ(r.exitCode, 2) << args.back() << ": " << r.err;
        EXPECT_TRUE(contains(r.err, "which is the input")) << r.err;
        EXPECT_TRUE(readText(other) == before) << "p.qel.wav was replaced";
        EXPECT_TRUE(readText(dir.file("p.qel")) == before) << "p.qel was replaced";
        // This is where p.qel.wav itself would be encoded to; its absence shows that the harmless
        // half of the batch was not run either.
        EXPECT_FALSE(std::filesystem::exists(dir.file("p.qel.qel.wav")));
    }
}

TEST_F(ToolEncode, StandardOutputGetsTheFinalHeaderOnlyWhereItCanBeRewritten) {
    const std::string wave = makeWave("tone.wav", "-r 8000 -b 16 -c 1");
    const std::string written = dir.file("written.qel"), appended = dir.file("appended.qel");
    ASSERT_EQ(runShell(std::string(ZORVIK_TOOL_PATH) + " encode " + quoted(wave) + " -o - > " + quoted(written)).exitCode, 0);
    // The >> redirection opens the file in append mode, where each write lands at the end whatever
    // the file position. A rewritten header would therefore end up behind the frames instead of
    // replacing the first one.
    ASSERT_EQ(runShell("printf 'head' > " + quoted(appended) + "; " + ZORVIK_TOOL_PATH + " encode " + quoted(wave) +
                       " -o - >> " + quoted(appended)).exitCode, 0);
    const std::string a = readText(written), b = readText(appended);
    EXPECT_EQ(le32(a, 20), 45u);
    ASSERT_EQ(b.size(), a.size() + 4);
    EXPECT_EQ(b.substr(0, 4), "head");
    EXPECT_EQ(le32(b, 4 + 20), 0xFFFFFFFFu) << "appending: the open header stays";
    EXPECT_EQ(b.substr(4 + 56), a.substr(56));
}

TEST_F(ToolEncode, AnOutputNamingStandardOutputIsWrittenInPlace) {
    // As /dev/stdout does: a temporary file renamed over the name replaced
    // the link (as root, /dev/stdout itself) and left the redirected file empty.
    const std::string wave = makeWave("tone.wav", "-r 8000 -b 16 -c 1");
    const std::string link = dir.file("stdout.qel"), real = dir.file("real.qel");
    // /proc/self is resolved by the process that opens it, so the link leads to the tool's own
    // standard output, wherever the shell has redirected that.
    std::filesystem::create_symlink("/proc/self/fd/1", link);
    const std::string tool = ZORVIK_TOOL_PATH;
    ASSERT_EQ(runShell(tool + " encode -q -f " + quoted(wave) + " -o " + quoted(link) + " > " + quoted(real)).exitCode, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    const std::string a = readText(real);
    ASSERT_GT(a.size(), 56u);
    EXPECT_EQ(le32(a, 20), 45u) << "the final count, as for -o - redirected to a file";

    const std::string decoded = dir.file("real.wav");
    // The format is stated because the link's name ends in .qel, which says nothing about WAVE
    // output.
    ASSERT_EQ(runShell(tool + " decode -q -f --format wav " + quoted(real) + " -o " + quoted(link) + " > " +
                       quoted(decoded)).exitCode, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(readText(decoded).substr(0, 4), "RIFF");
}

TEST_F(ToolEncode, WarnsOrRefusesOnInputsThatAreNotWhatTheySay) {
    const std::string wave = makeWave("tone.wav", "-r 8000 -b 16 -c 1");
    std::string image = readText(wave);
    const std::size_t data = image.find("data");
    ASSERT_NE(data, std::string::npos);
    auto variant = [&](const std::string& name, auto change) {
        std::string copy = image;
        change(copy);
        writeFileBytes(dir.file(name), std::vector<std::uint8_t>(copy.begin(), copy.end()));
        return dir.file(name);
    };
    const std::string twice = variant("short.wav", [&](std::string& s) {
        // The chunk size follows the four letters of its name. One second of 16-bit mono is 16000
        // bytes, so the header now claims 32000, or 2.00 s, over unchanged data.
        const std::uint32_t doubled = 2 * le32(s, data + 4);
        for (int i = 0; i < 4; ++i) s[data + 4 + static_cast<std::size_t>(i)] = static_cast<char>(doubled >> (8 * i));
    });
    // Bytes 22 and 23 hold the channel count in a plain PCM WAVE header: 65535 channels of 2 bytes
    // give the 131070 in the expected message.
    const std::string wide = variant("wide.wav", [&](std::string& s) { s[22] = s[23] = '\xFF'; });
    const std::string empty = variant("empty.wav", [&](std::string& s) { s.clear(); });
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* says;
    } cases[] = {
        {{"encode", "--rate", "16000", wave, "-o", dir.file("a.qel")}, 0, "warning: --rate, --channels and --bits describe raw input"},
        {{"encode", "--channels", "2", wave, "-o", dir.file("b.qel")}, 0, "the WAVE header's 8000 Hz and 1 channel are used"},
        {{"encode", twice, "-o", dir.file("c.qel")}, 0, "warning: the file is truncated: its header states 2.00 s of audio, it holds 1.00 s"},
        {{"encode", wide, "-o", dir.file("d.qel")}, 1, "into a sample frame of 131070 bytes (65535 channels)"},
        {{"encode", "--max-input", "0", wave}, 2, "must be a whole number of bytes, 1 or more"},
        {{"encode", empty, "-o", dir.file("e.qel")}, 1, "not a WAVE or AIFF file (give --rate to read raw PCM)"},
    };
    // Status 0 goes with a warning and a finished encode, 1 with input that cannot be used, 2 with
    // a bad option value.
    for (const Case& c : cases) {
        const ProcessResult r = runTool(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.says << ": " << r.err;
        EXPECT_TRUE(contains(r.err, c.says)) << r.err;
        EXPECT_LT(r.err.size(), 300u) << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("d.qel")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("e.qel")));
}

TEST_F(ToolEncode, NamesTheEncodingItCannotRead) {
    struct Case {
        const char* name;
        const char* soxArgs;
        const char* says;
    } cases[] = {
        {"ulaw.wav", "-r 8000 -e u-law -c 1", "\xCE\xBC-law samples cannot be encoded"},
        {"alaw.wav", "-r 8000 -e a-law -c 1", "A-law samples cannot be encoded"},
        {"double.wav", "-r 8000 -e floating-point -b 64 -c 1", "64-bit float samples cannot be encoded"},
        {"ima.wav", "-r 8000 -e ima-adpcm -c 1", "IMA ADPCM samples cannot be encoded"},
        {"float.aifc", "-r 8000 -e floating-point -b 32 -c 1", "32-bit float (AIFF-C \"fl32\") samples cannot be encoded"},
    };
    // The cases can share one output name because each of them is refused before out.qel comes
    // into being.
    for (const Case& c : cases) {
        const std::string path = makeWave(c.name, c.soxArgs);
        const ProcessResult r = runTool({"encode", path, "-o", dir.file("out.qel")});
        EXPECT_EQ(r.exitCode, 1) << c.name;
        EXPECT_TRUE(contains(r.err, c.says)) << r.err;
        EXPECT_TRUE(contains(r.err, "encode takes WAVE PCM")) << r.err;
        EXPECT_FALSE(contains(r.err, ".\n")) << "no full stop: " << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.qel")));
    }
}

}  // namespace
}  // namespace zorvik::test
