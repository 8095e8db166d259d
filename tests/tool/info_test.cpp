// `zorvik info`: the header chunk by chunk, as text and as JSON.
#include <gtest/gtest.h>

#include "json_check.h"
#include "run_process.h"
#include "support/frames.h"
#include "support/images.h"
#include "support/record.h"

namespace zorvik::test {
namespace {

// The synthetic sample utterance: 91 frames of 180 samples at 8000 Hz.
constexpr double kHelloFrames = 91;
constexpr double kHelloSeconds = kHelloFrames * 180 / 8000;

// Exit code 0 is expected for damaged files too, since damage to a recognised file is reported
// under "problems" and not as a failure. Output that does not parse gives an empty value, in which
// no key is found, so a test should ASSERT a key it cannot do without before following the
// pointer.
JsonValue infoJson(const std::string& path) {
    const ProcessResult r = runTool({"info", path, "--json"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const auto json = parseJson(r.out);
    EXPECT_TRUE(json.has_value()) << r.out;
    return json.value_or(JsonValue{});
}

TEST(ToolInfo, JsonDescribesBothSampleFiles) {
    for (const char* name : {"synthetic.qel", "synthetic-wave.wav"}) {
        SCOPED_TRACE(name);
        const JsonValue json = infoJson(examplePath(name));
        // find gives a null pointer for a missing key, so this stops the test before the lookups
        // below follow one.
        ASSERT_NE(json.find("schema"), nullptr);
        EXPECT_EQ(json.find("schema")->number, 1);
        EXPECT_EQ(json.find("codec")->number, 1284);
        EXPECT_EQ(json.find("samplesPerFrame")->number, 180);
        EXPECT_EQ(json.find("sampleRate")->number, 8000);
        EXPECT_EQ(json.find("frames")->number, kHelloFrames);
        EXPECT_DOUBLE_EQ(json.find("durationSeconds")->number, kHelloSeconds);
        EXPECT_EQ(json.find("gain")->number, 1.0);
        const JsonValue* pitch = json.find("pitch");
        ASSERT_NE(pitch, nullptr);
        // Only the order of the three pitch figures is checked, so the test does not depend on
        // their exact values.
        EXPECT_LE(pitch->find("lowest")->number, pitch->find("mean")->number);
        EXPECT_LE(pitch->find("mean")->number, pitch->find("highest")->number);
        const JsonValue* chunks = json.find("chunks");
        ASSERT_EQ(chunks->items.size(), 2u);
        EXPECT_EQ(chunks->items[0].find("tag")->text, "QEL!");
        EXPECT_EQ(chunks->items[1].find("tag")->text, "QELd");
        EXPECT_TRUE(json.find("problems")->items.empty());
    }
    const JsonValue wave = infoJson(examplePath("synthetic-wave.wav"));
    ASSERT_NE(wave.find("wave"), nullptr);
    // Only the WAVE twin has a "wave" object. Offsets count from the start of the whole file, so
    // the chunk that stands at 0 in the bare container is further in here.
    EXPECT_EQ(wave.find("wave")->find("formatTag")->number, 98);
    EXPECT_EQ(wave.find("chunks")->items[0].find("offset")->number, 56);  // inside the "data" chunk
}

// File names are bytes on Linux: one that is not UTF-8 must still make
// valid JSON, its stray bytes written as \udcXX; UTF-8 names pass as they are.
TEST(ToolInfo, JsonIsValidUtf8WhateverTheFileName) {
    TempDir dir;
    const std::vector<std::uint8_t> sample = readFileBytes(examplePath("synthetic.qel"));
    struct Case {
        std::string name;
        std::string written;  // in the JSON text, between the quotes
    };
    const Case cases[] = {
        {"caf\xe9 \xff\xc3.qel", "caf\\udce9 \\udcff\\udcc3.qel"},          // Latin-1 bytes, a cut sequence
        {"\xed\xa0\x80\xc0\xaf.qel", "\\udced\\udca0\\udc80\\udcc0\\udcaf.qel"},  // a surrogate, an overlong '/'
        {"\xe6\x97\xa5\xe6\x9c\xac \xc3\xa9.qel", "\xe6\x97\xa5\xe6\x9c\xac \xc3\xa9.qel"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file(c.name);
        writeFileBytes(path, sample);
        const ProcessResult r = runTool({"info", path, "--json"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // The slash before and the quote after pin the whole last part of the path, so extra or
        // missing bytes at either end would not match.
        EXPECT_NE(r.out.find("/" + c.written + "\""), std::string::npos) << r.out;
        EXPECT_TRUE(parseJson(r.out).has_value()) << r.out;
    }
}

TEST(ToolInfo, TextListsTheChunksAndTheDuration) {
    const ProcessResult r = runTool({"info", examplePath("synthetic.qel")});
    EXPECT_EQ(r.exitCode, 0);
    // A chunk begins with 8 bytes of tag and size, which its size does not count: 0 + 8 + 40 puts
    // the next chunk at 48.
    EXPECT_NE(r.out.find("Chunk \"QEL!\" at offset 0, size 40"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Chunk \"QELd\" at offset 48"), std::string::npos);
    EXPECT_NE(r.out.find("Duration         : 2.047 s"), std::string::npos);
    EXPECT_TRUE(r.err.empty()) << r.err;
}

TEST(ToolInfo, FlagsSizesThatDoNotFitTheFile) {
    TempDir dir;
    const std::string hello = readText(examplePath("synthetic.qel"));
    const std::string cut = dir.file("cut.qel");
    // 300 bytes keep both chunk headers whole and cut only the speech data, so the walk still
    // finds two chunks.
    writeFileBytes(cut, std::vector<std::uint8_t>(hello.begin(), hello.begin() + 300));
    const JsonValue json = infoJson(cut);
    EXPECT_FALSE(json.find("chunks")->items[1].find("fits")->boolean);
    // The data begins after the second chunk's own 8 bytes, at 48 + 8 = 56, which leaves 244 of
    // the 300 bytes.
    EXPECT_EQ(json.find("dataAvailable")->number, 300 - 56);
    ASSERT_FALSE(json.find("problems")->items.empty());
    EXPECT_NE(json.find("problems")->items[0].text.find("QELd"), std::string::npos);

    // A header chunk that claims more than the file: the walk stops there.
    std::string huge = hello;
    // Bytes 4 to 7 hold the size of the first chunk, 40. Setting the outer two gives 7F 00 00 7F,
    // which reads as 2130706559 in either byte order.
    huge[4] = '\x7f';
    huge[7] = '\x7f';
    writeFileBytes(cut, std::vector<std::uint8_t>(huge.begin(), huge.end()));
    const JsonValue bad = infoJson(cut);
    // There is no telling where a next chunk would begin, so only one is listed, and no codec is
    // reported from a header chunk that does not fit.
    ASSERT_EQ(bad.find("chunks")->items.size(), 1u);
    EXPECT_FALSE(bad.find("chunks")->items[0].find("fits")->boolean);
    EXPECT_EQ(bad.find("codec"), nullptr);
}

TEST(ToolInfo, RefusesWhatIsNotCompressedSpeech) {
    TempDir dir;
    const std::string other = dir.file("other.bin");
    // Four letters, a size of zero and four more bytes: long enough to be read as a chunk, but
    // with a tag that is not known.
    writeFileBytes(other, {'a', 'b', 'c', 'd', 0, 0, 0, 0, 1, 2, 3, 4});
    const ProcessResult r = runTool({"info", other});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(other), std::string::npos);
    EXPECT_NE(r.err.find("not a compressed speech file"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());

    const ProcessResult missing = runTool({"info", dir.file("missing.qel")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("No such file"), std::string::npos) << missing.err;
}

// A WAVE file of another format is named as decode names it, not by what
// its first samples look like.
TEST(ToolInfo, NamesAWaveFileOfAnotherFormatAsDecodeDoes) {
    TempDir dir;
    // Tag 3 is IEEE floating point. 32000 bytes a second in blocks of 4 make 8000 samples a
    // second, so the header agrees with itself and only the format can be refused.
    test::WaveFormat floats;
    floats.formatTag = 3;
    floats.bitsPerSample = 32;
    floats.blockAlign = 4;
    floats.bytesPerSecond = 32000;
    const std::pair<const char*, Bytes> cases[] = {
        {"pcm.wav", makePcm16Wave(std::vector<std::int16_t>(800, 1000))},
        {"float.wav", makeWave(floats, Bytes(3200, 0x3f))},
    };
    for (const auto& [name, image] : cases) {
        SCOPED_TRACE(name);
        const std::string path = dir.file(name);
        writeFileBytes(path, image);
        const ProcessResult decoded = runTool({"decode", path, "-o", dir.file("out.raw")});
        ASSERT_EQ(decoded.exitCode, 1);
        EXPECT_NE(decoded.err.find("not compressed speech (format tag 98)"), std::string::npos) << decoded.err;
        const ProcessResult info = runTool({"info", path});
        EXPECT_EQ(info.exitCode, 1);
        // Both commands get the same path, so the whole message must match, file name included; a
        // change of wording in one has to be made in the other.
        EXPECT_EQ(info.err, decoded.err);
        EXPECT_TRUE(info.out.empty()) << info.out;
    }
}

// A stream that goes on beyond the 16 MiB examined: sizes that reach
// further cannot be checked and are not flagged; the same file is whole.
TEST(ToolInfo, AStreamLongerThanWhatIsExaminedHasNoFalseProblems) {
    TempDir dir;
    constexpr std::uint32_t kFrames = 3'000'000;  // 20,250,000 bytes
    // A frame takes 54 bits. The multiplication comes first, because 54 / 8 in whole numbers would
    // be 6 and the data too short. The 20,250,000 bytes exceed the 16,777,216 examined, as the
    // test needs.
    const Bytes frames(std::size_t(kFrames) * 54 / 8, 0);
    const Bytes container = makeContainer(frames, kFrames);
    const std::pair<const char*, Bytes> cases[] = {
        {"chunked.qel", container},
        {"wrapped.wav", makeCompressedWave(container)},
        {"older.qel", makeOldHeaderStream(frames, kFrames, 44)},
    };
    for (const auto& [name, image] : cases) {
        SCOPED_TRACE(name);
        const std::string path = dir.file(name);
        writeFileBytes(path, image);
        // Read by its path, the file has a known length, so even sizes beyond the examined part
        // can be checked and nothing is reported. Through the pipe below, the one entry is the
        // note about the limit.
        EXPECT_TRUE(infoJson(path).find("problems")->items.empty());
        const ProcessResult piped = runShell("cat '" + path + "' | " + std::string(ZORVIK_TOOL_PATH) + " info - --json");
        ASSERT_EQ(piped.exitCode, 0) << piped.err;
        const auto json = parseJson(piped.out);
        ASSERT_TRUE(json.has_value()) << piped.out;
        // The count has to come from the header: the 16 MiB examined hold only about 2.49 million
        // frames.
        EXPECT_EQ(json->find("frames")->number, kFrames);
        const JsonValue* problems = json->find("problems");
        ASSERT_EQ(problems->items.size(), 1u) << piped.out;
        EXPECT_EQ(problems->items[0].text,
                  "only the first 16 MiB (16777216 bytes) were examined: the stream goes on beyond them, and sizes "
                  "that reach further are not checked");
        // The chunks of the WAVE wrapper, where there is one, join those of the container, so that
        // the data chunks reaching past the limit are checked at both levels.
        std::vector<JsonValue> chunks = json->find("chunks")->items;
        if (const JsonValue* wave = json->find("wave")) chunks.insert(chunks.end(), wave->find("chunks")->items.begin(),
                                                                      wave->find("chunks")->items.end());
        for (const JsonValue& chunk : chunks) EXPECT_TRUE(chunk.find("fits")->boolean) << chunk.find("tag")->text;
    }
}

TEST(ToolInfo, ReadsStandardInput) {
    const ProcessResult r = runTool({"info", "-", "--json"}, {readText(examplePath("synthetic-wave.wav"))});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const auto json = parseJson(r.out);
    ASSERT_TRUE(json);
    EXPECT_EQ(json->find("frames")->number, kHelloFrames);
}

TEST(ToolInfo, SaysAnOpenEndedCountIsOpen) {
    TempDir dir;
    const std::string tone = dir.file("tone.wav");
    ASSERT_EQ(runShell("sox -n -r 8000 -b 16 -c 1 '" + tone + "' synth 2 sine 200").exitCode, 0);
    // The form is pasted behind the quoted input path, so the option brings its own leading space.
    for (const std::string form : {"", " --wave"}) {
        SCOPED_TRACE(form);
        // Written to a file the header gets its count; through a pipe it stays open.
        const std::string closed = dir.file("closed"), open = dir.file("open");
        const std::string encode = std::string(ZORVIK_TOOL_PATH) + " encode -q '" + tone + "'" + form + " -o - ";
        // With ">" standard output is a regular file, and the encoder can go back to fill in the
        // count. With "| cat" it sees a pipe, although the bytes end in a file as well.
        ASSERT_EQ(runShell(encode + "> '" + closed + "'").exitCode, 0);
        ASSERT_EQ(runShell(encode + "| cat > '" + open + "'").exitCode, 0);
        const JsonValue stated = infoJson(closed), json = infoJson(open);
        ASSERT_NE(json.find("framesOpenEnded"), nullptr);
        EXPECT_TRUE(json.find("framesOpenEnded")->boolean);
        // The open header states no count, so it must be worked out from the data present and
        // agree with the stated one.
        EXPECT_EQ(json.find("frames")->number, stated.find("frames")->number);
        EXPECT_EQ(json.find("durationSeconds")->number, stated.find("durationSeconds")->number);
        // GoogleTest evaluates the streamed message only when the check fails, so items[0] is not
        // touched while the list is empty.
        EXPECT_TRUE(json.find("problems")->items.empty()) << json.find("problems")->items[0].text;
        EXPECT_EQ(stated.find("framesOpenEnded"), nullptr);

        const ProcessResult text = runTool({"info", open});
        EXPECT_EQ(text.exitCode, 0);
        EXPECT_NE(text.out.find("Frames           : open-ended"), std::string::npos) << text.out;
        // Two seconds are 16000 samples, which need 89 frames of 180. These make 16020 samples or
        // 2.0025 seconds, so the padding of the last frame is counted.
        EXPECT_NE(text.out.find("Duration         : 2.002 s"), std::string::npos) << text.out;
        // 4294967295 is FFFFFFFF, the mark of an open count, and must not be shown as a number of
        // frames.
        EXPECT_EQ(text.out.find("4294967295 frames"), std::string::npos) << text.out;
        EXPECT_EQ(text.out.find("Problem"), std::string::npos) << text.out;
    }

    // A stated count with an open data size is still a problem.
    std::string image = readText(examplePath("synthetic.qel"));
    // The second chunk begins at 48 with its four-byte tag, so its size fills bytes 52 to 55. The
    // frame count in the first chunk is left as it was.
    image.replace(52, 4, "\xff\xff\xff\xff");
    const std::string odd = dir.file("odd.qel");
    writeFileBytes(odd, std::vector<std::uint8_t>(image.begin(), image.end()));
    const JsonValue json = infoJson(odd);
    EXPECT_EQ(json.find("framesOpenEnded"), nullptr);
    EXPECT_FALSE(json.find("problems")->items.empty());
}

}  // namespace
}  // namespace zorvik::test
