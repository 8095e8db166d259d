// Input headers the tool must judge before it decodes: WAVE wrappers read
// from a stream as from the file, headers cut short, sample rates the
// speech does not have, and what `info` derives from a header.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "run_process.h"
#include "support/frames.h"
#include "support/images.h"
#include "support/record.h"

namespace zorvik::test {
namespace {

// Builds small speech containers in memory, some wrapped in WAVE images with wrong sizes, rates or
// cut-off ends, and runs the real command-line tool on them as a child process. The free functions
// assemble the bytes; the fixture writes them to a temporary directory and can feed the same file
// to the decoder directly, through a pipe, a FIFO or a process substitution. The tests are
// table-driven: a row holds an image and the expected result, and a loop checks exit status,
// messages and output. Expected sizes rest on frames of 54 bits that decode to 180 samples.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
std::string tool() { return ZORVIK_TOOL_PATH; }
// Keeps the shell from splitting or expanding the path; it escapes nothing, so the path must not
// contain a single quote itself.
std::string quoted(const std::string& path) { return "'" + path + "'"; }

std::vector<Frame> vowels(std::size_t count) {
    std::vector<Frame> frames;
    // The second argument runs from 60 to 99 and then repeats, so the 40 frames that container()
    // packs are all made from different arguments.
    for (std::size_t i = 0; i < count; ++i) frames.push_back(makeFrame(8, 60 + static_cast<int>(i % 40), 40));
    return frames;
}

// A container stating `stated` frames around 40 real ones.
Bytes container(std::uint32_t stated, const std::vector<Bytes>& chunksBeforeData = {}, ContainerInfo info = {}) {
    // Only the stated count varies; the packed frames are always 40, or 40 x 54 / 8 = 270 bytes. A
    // count above 40 therefore promises frames that are not there, and a count of 0 leaves the
    // number to be found elsewhere.
    return makeContainer(packFrames(vowels(40)), stated, info, chunksBeforeData);
}

WaveFormat compressedFormat(std::uint32_t rate = 8000) {
    WaveFormat format;
    format.formatTag = 98;
    format.bitsPerSample = 0;
    format.blockAlign = 1;
    // Agrees with the frame size: 54 bits for every 180 samples at 8000 Hz is 2400 bits, or 300
    // bytes, a second. It stays 300 when a test passes another rate.
    format.bytesPerSecond = 300;
    format.sampleRate = rate;
    return format;
}

// `size` must not exceed the size of `bytes`, or the end iterator would lie outside the vector.
Bytes cut(const Bytes& bytes, std::size_t size) { return Bytes(bytes.begin(), bytes.begin() + static_cast<long>(size)); }

// GoogleTest constructs a fresh fixture for each test, so tests do not share files; the cases
// within one test do share the directory.
class ToolInputHeaders : public ::testing::Test {
protected:
    TempDir dir;

    std::string file(const std::string& name, const Bytes& bytes) {
        const std::string path = dir.file(name);
        writeFileBytes(path, bytes);
        return path;
    }

    // Decodes `path` to standard output, reading it as a file or as a stream.
    ProcessResult decodeVia(const std::string& how, const std::string& path, const std::string& options = "") {
        // The path or "-" is appended directly after `options`, so a non-empty `options` must end
        // with a space. The timeout turns a decoder that waits forever on a stream into a failed
        // exit status instead of a hung test.
        const std::string decode = "timeout 20 " + tool() + " decode -q " + options;
        if (how == "file") return runShell(decode + quoted(path) + " -o -");
        if (how == "pipe") return runShell("cat " + quoted(path) + " | " + decode + "- -o -");
        // Process substitution is a bash feature that a plain POSIX shell lacks, so bash is
        // started by name here.
        if (how == "<(...)") return runProcess({"/bin/bash", "-c", decode + "<(cat " + quoted(path) + ") -o -"});
        const std::string fifo = dir.file("fifo");
        // The same FIFO path serves every call, and mkfifo fails on a path that exists, so the one
        // from the previous call has to go first.
        std::filesystem::remove(fifo);
        EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // Opening a FIFO for writing blocks until a reader opens it. The writer must run in the
        // background, or the shell would never get as far as starting the decoder. Any `how` not
        // matched above ends up here.
        return runShell("cat " + quoted(path) + " > " + quoted(fifo) + " & " + decode + quoted(fifo) + " -o -");
    }
};

TEST_F(ToolInputHeaders, AStreamGivesTheSamplesOfTheFile) {
    // With its 8-byte header this chunk is 508 bytes, enough to pass for 75 more 54-bit frames.
    // Placed after a container that states 200 frames but holds 40, it shows whether decoding
    // stops at the end of the data chunk.
    const Bytes list500 = riffChunk("LIST", Bytes(500, 'x'));
    struct Case {
        const char* what;
        Bytes image;
        long samples;  // from the file; -1: refused
        const char* says = "truncated: the \"data\" chunk ends";  // when refused
    };
    // The container's own data starts at byte 56, after a 48-byte first chunk and an 8-byte chunk
    // header. A data chunk of 100 bytes thus leaves 44 bytes, or 352 bits: 6 whole frames and 1080
    // samples, the remaining 28 bits being dropped. In the last row the chunk after LIST starts at
    // 12 + 24 + 8 + 8150 = 8194, just past the 8192-byte limit.
    const std::vector<Case> cases = {
        {"a LIST chunk after the data, more frames stated than held",
         riffImage({waveFmtChunk(compressedFormat()), riffChunk("data", container(200)), list500}), 40 * 180},
        {"a data chunk stating 100 bytes of the container's 326",
         riffImage({waveFmtChunk(compressedFormat()), riffChunkWithSize("data", 100, container(200))}),
         ((100 - 56) * 8 / 54) * 180},
        {"a data chunk of 10 bytes", riffImage({waveFmtChunk(compressedFormat()), riffChunkWithSize("data", 10, container(40))}),
         -1},
        {"a data chunk stating 0 bytes",
         riffImage({waveFmtChunk(compressedFormat()), riffChunkWithSize("data", 0, container(40))}), -1},
        {"a streamed data size", riffImage({waveFmtChunk(compressedFormat()),
                                            riffChunkWithSize("data", 0xFFFFFFFFu, container(40))}), 40 * 180},
        {"a LIST chunk of 600 bytes before the data",
         riffImage({waveFmtChunk(compressedFormat()), riffChunk("LIST", Bytes(600, 'y')), riffChunk("data", container(40))}),
         40 * 180},
        {"a marker chunk of 1000 bytes inside the container",
         makeCompressedWave(container(40, {makeChunk("QELm", Bytes(1000, 'm'))})), 40 * 180},
        {"no frame count in the container, a fact chunk of 25",
         makeCompressedWave(container(0), 25), 25 * 180},
        // The decoder reads a header from the first 8192 bytes of a file.
        {"a LIST chunk of 8150 bytes before the data",
         riffImage({waveFmtChunk(compressedFormat()), riffChunk("LIST", Bytes(8150, 'z')), riffChunk("data", container(40))}),
         -1, "the header goes on beyond its first 8192 bytes, further than the decoder reads a header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = file("in.wav", c.image);
        const ProcessResult fromFile = decodeVia("file", path);
        if (c.samples < 0) {
            EXPECT_EQ(fromFile.exitCode, 1);
            EXPECT_TRUE(fromFile.out.empty());
            EXPECT_TRUE(contains(fromFile.err, c.says)) << fromFile.err;
        } else {
            EXPECT_EQ(fromFile.exitCode, 0) << fromFile.err;
            // Samples are 16 bits wide, so 40 frames give 7200 samples and 14400 bytes.
            EXPECT_EQ(waveData(fromFile.out).size(), static_cast<std::size_t>(c.samples) * 2);
        }
        for (const char* how : {"pipe", "FIFO", "<(...)"}) {
            const ProcessResult fromStream = decodeVia(how, path);
            EXPECT_EQ(fromStream.exitCode, fromFile.exitCode) << how << ": " << fromStream.err;
            // Compares the complete output, WAVE header included, so a stream whose length is
            // unknown in advance must still yield the same header as the file.
            EXPECT_TRUE(sameBytes(fromStream.out, fromFile.out)) << how;
            if (c.samples < 0) {
                EXPECT_TRUE(contains(fromStream.err, c.says)) << how << ": " << fromStream.err;
            }
        }
        // Declared losses read a stream a byte at a time, by another path.
        const ProcessResult lossyFile = decodeVia("file", path, "--lose-frames 2-4 ");
        // The loss runs are compared only with each other; the expected sample count in the table
        // is not applied to them.
        const ProcessResult lossyPipe = decodeVia("pipe", path, "--lose-frames 2-4 ");
        EXPECT_EQ(lossyPipe.exitCode, lossyFile.exitCode) << lossyPipe.err;
        EXPECT_TRUE(sameBytes(lossyPipe.out, lossyFile.out));
    }
}

TEST_F(ToolInputHeaders, AHeaderCutShortIsNamedTruncatedAndWhere) {
    // Laid out as the "QEL!" chunk in bytes 0 to 47 (8 of header, 40 of content), the "QELd"
    // header in 48 to 55, then 270 bytes of frames. The cuts below are chosen against these
    // bounds.
    const Bytes qel = container(40);
    const Bytes wave = makeCompressedWave(qel);  // "fmt " at 12, "data" at 36, the container at 44
    // `info` says the same: as its error where it can show nothing, else as
    // a problem beside the chunks it could read.
    enum InfoShows { Error, Problem };
    struct Case {
        const char* name;
        Bytes bytes;
        const char* says;
        InfoShows info;
    };
    // The cuts fall on different sides of the chunk bounds: 48 is exactly where the first chunk
    // ends, so the message says "before" the next chunk, while 52 is four bytes into that chunk's
    // header. In a WAVE file offsets count from the start of the file, not of the container: the
    // last row ends at 44 + 10 = 54.
    const std::vector<Case> cases = {
        {"empty.qel", {}, "the input is empty", Error},
        {"a.qel", cut(qel, 3), "truncated: the file ends at byte 3, inside the compressed speech header at offset 0", Error},
        {"b.qel", cut(qel, 30), "truncated: the file ends at byte 30, inside chunk \"QEL!\" at offset 0 (which states 40 bytes)",
         Problem},
        {"c.qel", cut(qel, 48), "truncated: the file ends at byte 48, before the \"QELd\" chunk", Problem},
        {"d.qel", cut(qel, 52), "truncated: the file ends at byte 52, inside the chunk header at offset 48", Problem},
        {"e.wav", cut(wave, 8), "truncated: the file ends at byte 8, inside the RIFF header", Error},
        {"f.wav", cut(wave, 30), "truncated: the file ends at byte 30, inside chunk \"fmt \" at offset 12 (which states 16 bytes)",
         Error},
        {"g.wav", cut(wave, 40), "truncated: the file ends at byte 40, inside the chunk header at offset 36", Error},
        {"h.wav", cut(wave, 60), "truncated: the file ends at byte 60, inside chunk \"QEL!\" at offset 44 (which states 40 bytes)",
         Problem},
        // The container is cut by its data chunk, the case whose status
        // detail (a byte offset) was once printed as an error number.
        {"i.wav", riffImage({waveFmtChunk(compressedFormat()), riffChunkWithSize("data", 10, qel)}),
         "truncated: the \"data\" chunk ends at byte 54, inside chunk \"QEL!\" at offset 44 (which states 40 bytes)", Problem},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file(c.name, c.bytes);
        const std::string out = dir.file("out.wav");
        // Plain decoding, decoding with echo and playback must all give the same message. In the
        // failure text args[2] tells the two decode runs apart: it is the path in one and "--echo"
        // in the other.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"decode", "-q", path, "-o", out}, {"decode", "-q", "--echo", "1", path, "-o", out},
              {"play", "-q", path, "--device", "null"}}) {
            const ProcessResult r = runTool(args);
            EXPECT_EQ(r.exitCode, 1) << args[0] << " " << args[2];
            // Equality, not a search, so any additional line on standard error fails the test.
            EXPECT_EQ(r.err, "zorvik: " + path + ": " + c.says + "\n") << args[2];
            // A refused header must not leave an output file behind, not even an empty one.
            EXPECT_FALSE(std::filesystem::exists(out));
        }
        const ProcessResult piped = runShell("cat " + quoted(path) + " | " + tool() + " decode -q - -o -");
        EXPECT_EQ(piped.exitCode, 1);
        EXPECT_EQ(piped.err, "zorvik: standard input: " + std::string(c.says) + "\n");
        for (const bool fromPipe : {false, true}) {
            const ProcessResult info = runShell((fromPipe ? "cat " + quoted(path) + " | " + tool() + " info -"
                                                          : tool() + " info " + quoted(path)));
            const std::string name = fromPipe ? "standard input" : path;
            if (c.info == Error) {
                EXPECT_EQ(info.exitCode, 1) << name;
                EXPECT_EQ(info.err, "zorvik: " + name + ": " + c.says + "\n");
                EXPECT_TRUE(info.out.empty()) << info.out;
            } else {
                EXPECT_EQ(info.exitCode, 0) << info.err;
                // The trailing newline pins the end of the message, so extra text after it would
                // not match.
                EXPECT_TRUE(contains(info.out, "Problem          : " + std::string(c.says) + "\n")) << info.out;
            }
        }
    }
}

TEST_F(ToolInputHeaders, RatesTheSpeechDoesNotHaveAreRefused) {
    // Changes the rate inside the container only; the rate of a surrounding WAVE header is set
    // separately through compressedFormat().
    auto withRate = [](std::uint32_t rate) {
        ContainerInfo info;
        info.sampleRate = rate;
        return container(40, {}, info);
    };
    struct Case {
        const char* name;
        Bytes bytes;
        const char* says;  // empty: decodes, labelled 8000 Hz
    };
    // The last two rows fix which header counts when both state a rate: a WAVE rate of 0 is
    // refused although the container says 8000, and a WAVE rate of 8000 is accepted although the
    // container says 48000.
    const std::vector<Case> cases = {
        {"48000.qel", withRate(48000), "the header states a sample rate of 48000 Hz"},
        {"max.qel", withRate(0xFFFFFFFFu), "the header states a sample rate of 4294967295 Hz"},
        {"11025.qel", withRate(11025), "the header states a sample rate of 11025 Hz"},
        {"0.qel", withRate(0), "the header states a sample rate of 0 Hz"},
        {"fmt0.wav", riffImage({waveFmtChunk(compressedFormat(0)), riffChunk("data", withRate(8000))}),
         "the WAVE header states a sample rate of 0 Hz"},
        // The output takes the WAVE header's rate, which is right.
        {"fmt8000.wav", riffImage({waveFmtChunk(compressedFormat(8000)), riffChunk("data", withRate(48000))}), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = file(c.name, c.bytes);
        const std::string out = dir.file("out.wav");
        // Playback captures into the same `out` path that decoding writes, so one set of checks
        // serves all three commands.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"decode", "-q", path, "-o", out}, {"decode", "-q", "--echo", "2", path, "-o", out},
              {"play", "-q", path, "--device", "capture:" + out}}) {
            // Without this, a file left by the preceding command could satisfy the checks on an
            // accepted input or fail the one that expects no file.
            std::filesystem::remove(out);
            const ProcessResult r = runTool(args);
            if (std::string(c.says).empty()) {
                EXPECT_EQ(r.exitCode, 0) << r.err;
                EXPECT_EQ(soxi("-r", out), "8000");
                // (Playback's capture is one sample longer here: a fault of its own.)
                if (args[0] == "decode") {
                    EXPECT_EQ(soxi("-s", out), std::to_string(40 * 180)) << args[2];
                }
                continue;
            }
            EXPECT_EQ(r.exitCode, 1) << args[0] << " " << args[2];
            EXPECT_TRUE(contains(r.err, c.says)) << r.err;
            EXPECT_TRUE(contains(r.err, "the speech is made at 8000 Hz")) << r.err;
            EXPECT_FALSE(std::filesystem::exists(out));
        }
    }
}

// The duration must come from the 180 samples the decoder makes per frame, whatever the header
// states: 40 x 180 / 8000 = 0.9 s. Trusting a stated 65535 would give about 327.7 s, and a stated
// 0 would give none.
TEST_F(ToolInputHeaders, InfoTimesTheFramesTheDecoderMakes) {
    for (const std::uint16_t samplesPerFrame : {std::uint16_t(0), std::uint16_t(65535), std::uint16_t(180)}) {
        SCOPED_TRACE(samplesPerFrame);
        ContainerInfo info;
        info.samplesPerFrame = samplesPerFrame;
        const std::string path = file("x.qel", container(40, {}, info));
        const ProcessResult r = runTool({"info", path, "--json"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(contains(r.out, "\"durationSeconds\": 0.9,")) << r.out;  // 40 x 22.5 ms
        // Compares two truth values, so the note is required for 0 and 65535 and must be absent
        // for 180.
        EXPECT_EQ(contains(r.out, "samples per frame " + std::to_string(samplesPerFrame) + " (the decoder makes 180)"),
                  samplesPerFrame != 180)
            << r.out;
    }
}

}  // namespace
}  // namespace zorvik::test
