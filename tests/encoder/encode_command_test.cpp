// `zorvik encode`: outputs, refusals and exit statuses.
#include <gtest/gtest.h>

#if defined(ZORVIK_HAVE_ENCODE_COMMAND)

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "encode_command.h"
#include "file_names.h"
#include "signals.h"
#include "support/record.h"

namespace zorvik::tool {
namespace {

using zorvik::test::readFileBytes;
using zorvik::test::TempDir;
using zorvik::test::writeFileBytes;

// Puts a 44-byte header before the samples: PCM, one channel, 8000 Hz (0x1F40), 16000 bytes a
// second (0x3E80), two bytes a sample.
std::vector<std::uint8_t> waveOf(const std::vector<std::int16_t>& s) {
    std::vector<std::uint8_t> out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                     16, 0, 0, 0, 1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0,
                                     2, 0, 16, 0, 'd', 'a', 't', 'a'};
    const auto bytes = static_cast<std::uint32_t>(s.size() * 2);
    // Writes the data length low byte first: 3600 samples are 7200 bytes, 0x1C20, stored as 20 1C
    // 00 00.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(bytes >> (8 * i)));
    for (auto v : s) {
        out.push_back(static_cast<std::uint8_t>(v));
        // Going through the unsigned type makes the shift work on the bit pattern, so -2 is
        // written as FE FF.
        out.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8));
    }
    return out;
}

// Gives each test its own directory with one valid recording, speech.wav, of 3600 samples.
class EncodeCommand : public ::testing::Test {
protected:
    void SetUp() override {
        speech = dir.file("speech.wav");
        writeFileBytes(speech, waveOf(enc::test::vowel(120, 140, 3600)));
    }
    TempDir dir;
    std::string speech;
};

TEST_F(EncodeCommand, WritesBesideTheInputAndRefusesToOverwrite) {
    EncodeRequest request;
    request.inputs = {speech};
    ASSERT_EQ(runEncode(request), 0);
    const auto container = readFileBytes(dir.file("speech.qel"));
    // The 20 x 54 = 1080 bits run on without padding between frames and are rounded up once, to
    // 135 bytes, so the file has 191.
    ASSERT_EQ(container.size(), 56u + (20 * 54 + 7) / 8);
    EXPECT_EQ(std::string(container.begin(), container.begin() + 4), "QEL!");

    // Three bytes stand in for a user's file: the size check shows that the refusal left it alone,
    // and force must then give the same bytes as the first run.
    writeFileBytes(dir.file("speech.qel"), {1, 2, 3});
    EXPECT_EQ(runEncode(request), 1);
    EXPECT_EQ(readFileBytes(dir.file("speech.qel")).size(), 3u);
    request.force = true;
    EXPECT_EQ(runEncode(request), 0);
    EXPECT_EQ(readFileBytes(dir.file("speech.qel")), container);
    // No temporary file is left behind.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) files += entry.is_regular_file();
    // The two are speech.wav and speech.qel.
    EXPECT_EQ(files, 2);
}

TEST_F(EncodeCommand, WaveOutputAndDirectories) {
    std::filesystem::create_directory(dir.file("out"));
    writeFileBytes(dir.file("second.wav"), waveOf(enc::test::vowel(200, 200, 1800)));
    EncodeRequest request;
    request.inputs = {speech, dir.file("second.wav")};
    request.output = dir.file("out");
    request.wave = true;
    ASSERT_EQ(runEncode(request), 0);
    const auto wave = readFileBytes(dir.file("out/speech.qel.wav"));
    // Guards the index below: the format tag starts at byte 20, after 12 bytes of RIFF header and
    // 8 of chunk header.
    ASSERT_GT(wave.size(), 20u);
    EXPECT_EQ(wave[20], 98);   // format tag
    EXPECT_FALSE(readFileBytes(dir.file("out/second.qel.wav")).empty());

    // Several inputs into one file is a usage error.
    request.output = dir.file("one.qel");
    // Status 2 means the request itself cannot be carried out, while 1 is used when single inputs
    // fail or are refused.
    EXPECT_EQ(runEncode(request), 2);

    // Two inputs of one name into one directory would collide: refused before any is written.
    std::filesystem::create_directory(dir.file("a"));
    std::filesystem::create_directory(dir.file("b"));
    std::filesystem::create_directory(dir.file("same"));
    std::filesystem::copy_file(speech, dir.file("a/x.wav"));
    std::filesystem::copy_file(speech, dir.file("b/x.wav"));
    // Both names reduce to x, so both outputs would be the same file in the folder; the empty
    // folder shows that the check comes before the first write.
    request.inputs = {dir.file("a/x.wav"), dir.file("b/x.wav")};
    request.output = dir.file("same");
    EXPECT_EQ(runEncode(request), 2);
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("same")));

    // An output named .wav is a compressed WAVE file even without --wave.
    request.inputs = {speech};
    request.wave = false;
    // The capitals check that the extension is matched without regard to case.
    request.output = dir.file("implied.WAV");
    ASSERT_EQ(runEncode(request), 0);
    const auto implied = readFileBytes(dir.file("implied.WAV"));
    ASSERT_GT(implied.size(), 20u);
    EXPECT_EQ(std::string(implied.begin(), implied.begin() + 4), "RIFF");
    EXPECT_EQ(implied[20], 98);
}

// Names are UTF-8 inside the tool on every platform (on Windows they come
// from the wide command line): the output beside the input and the one in
// a folder keep them.
TEST_F(EncodeCommand, KeepsUtf8NamesOfInputsAndFolders) {
    const std::string base = utf8FromPath(dir.path()) + "/";
    // A hex escape runs on as long as hex digits follow; the dot after the last one ends it here.
    const std::string input = base + "\xe6\x97\xa5\xe6\x9c\xac.wav";  // 日本.wav
    const std::string folder = base + "\xc3\xbc";                     // ü
    // The conversion is needed because a path built from a plain narrow string is read in the
    // system's code page on Windows.
    std::filesystem::copy_file(speech, pathFromUtf8(input));
    std::filesystem::create_directory(pathFromUtf8(folder));
    EncodeRequest request;
    request.inputs = {input};
    ASSERT_EQ(runEncode(request), 0);
    EXPECT_TRUE(std::filesystem::is_regular_file(pathFromUtf8(base + "\xe6\x97\xa5\xe6\x9c\xac.qel")));
    request.output = folder;
    ASSERT_EQ(runEncode(request), 0);
    EXPECT_TRUE(std::filesystem::is_regular_file(pathFromUtf8(folder + "/\xe6\x97\xa5\xe6\x9c\xac.qel")));
}

TEST_F(EncodeCommand, FailuresAreReportedPerInput) {
    writeFileBytes(dir.file("noise.bin"), std::vector<std::uint8_t>(1000, 7));
    EncodeRequest request;
    // The good recording comes last, so its output proves that the two failures before it did not
    // end the run, though the status is still 1.
    request.inputs = {dir.file("missing.wav"), dir.file("noise.bin"), speech};
    EXPECT_EQ(runEncode(request), 1);
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing.qel")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("noise.qel")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("speech.qel")));   // the good one still encodes

    // The same bytes as raw PCM are accepted once a rate is given.
    request.inputs = {dir.file("noise.bin")};
    // With a rate set, the missing header no longer matters; the same file was refused above.
    request.rawRate = 8000;
    EXPECT_EQ(runEncode(request), 0);
    EXPECT_TRUE(std::filesystem::exists(dir.file("noise.qel")));

    // The input is never its own output.
    request.inputs = {speech};
    request.output = speech;
    // With force on, the ordinary overwrite check cannot be what refuses, so the failure must come
    // from input and output being one file.
    request.force = true;
    request.rawRate = 0;
    EXPECT_EQ(runEncode(request), 1);
    // Still the 44-byte header and 7200 bytes of samples, so the input was not truncated by being
    // opened for writing.
    EXPECT_EQ(readFileBytes(speech).size(), 44u + 7200u);
}

#if defined(_WIN32)
// Without this flag the Windows runtime would translate line endings and damage the audio and the
// container.
constexpr int kBinary = O_BINARY;  // the standard streams the command is given carry bytes as they are
#else
constexpr int kBinary = 0;
#endif

TEST_F(EncodeCommand, StandardInputToStandardOutput) {
    const std::string captured = dir.file("stdout.qel");
    const int in = ::open(speech.c_str(), O_RDONLY | kBinary);
    const int out = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC | kBinary, 0644);
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    // Copies of the real streams, kept so they can be put back after the command has run.
    const int savedIn = ::dup(STDIN_FILENO), savedOut = ::dup(STDOUT_FILENO);
    // Text still buffered for the console would otherwise be flushed into the captured file after
    // the switch.
    std::fflush(stdout);
    ::dup2(in, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    EncodeRequest request;
    request.inputs = {"-"};
    // The status is kept and checked only after the streams are restored, since a failed ASSERT
    // returns at once and would leave the test program's output redirected.
    const int status = runEncode(request);
    ::dup2(savedIn, STDIN_FILENO);
    ::dup2(savedOut, STDOUT_FILENO);
    for (int fd : {in, out, savedIn, savedOut}) ::close(fd);
    ASSERT_EQ(status, 0);

    // The same recording encoded by name is the reference: the route through the streams must not
    // change a byte.
    EncodeRequest fromFile;
    fromFile.inputs = {speech};
    ASSERT_EQ(runEncode(fromFile), 0);
    EXPECT_EQ(readFileBytes(captured), readFileBytes(dir.file("speech.qel")));
    EXPECT_EQ(defaultEncodeOutput("-", false), "-");
    // The input's extension is replaced, not added to, and its folder is kept.
    EXPECT_EQ(defaultEncodeOutput("a/b.aiff", true), "a/b.qel.wav");
}

}  // namespace
}  // namespace zorvik::tool

#endif
