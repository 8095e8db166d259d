// The incremental encoder: pieces of any size, inputs of many windows, the
// header written before the end is known, and its misuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "analyse.h"
#include "zorvik/dcmp.h"
#include "signals.h"
#include "support/record.h"
#include "zorvik/enc.h"

namespace zorvik::enc {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Owns one encoder handle for the length of a scope: the constructor opens it, the destructor
// closes it, also when an ASSERT leaves the test early. A failed open only records a failure and
// leaves the test running.
struct Stream {
    ZencStream* p = nullptr;
    explicit Stream(unsigned form, const ZencRawFormat* raw = nullptr) {
        EXPECT_EQ(zencStreamOpen(form, raw, &p), ZENC_OK);
    }
    ~Stream() { zencStreamClose(p); }
    // Drains what the encoder has ready and appends it to `out`. A count of 0 ends the loop, so
    // 200 waiting bytes arrive as 97, 97 and 6, and a fourth call finds nothing. It may be called
    // after each feed, when there may be nothing to take yet.
    void takeBytes(Bytes& out) {
        std::uint8_t buffer[97];
        std::size_t n = 0;
        do {
            // ASSERT returns from this helper only, so the calling test goes on after a failure
            // here; the size checks in the tests then report the missing bytes.
            ASSERT_EQ(zencStreamTakeBytes(p, buffer, sizeof buffer, &n), ZENC_OK);
            out.insert(out.end(), buffer, buffer + n);
        } while (n);
    }
};

// The reference for the streamed results: the same samples through the one-call encoder, whose
// header is already complete. The bytes are copied into a vector first because the buffer belongs
// to the library and has to go back through zencFree.
Bytes encoded(const test::Samples& s, unsigned form) {
    std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
    EXPECT_EQ(zencEncode(s.data(), s.size(), form, &bytes, &size), ZENC_OK);
    Bytes out(bytes, bytes + size);
    zencFree(bytes);
    return out;
}

// A voice of changing pitch with pauses of noise, `seconds` long.
test::Samples speechLike(std::size_t seconds) {
    test::Samples s;
    // Each round adds one vowel and one stretch of noise, all settings taken from `i` alone, so
    // every run gives the same samples. The remainders by 7, 5, 4 and 3 fall together again only
    // after 420 rounds, which keeps the signal from repeating early.
    for (std::size_t i = 0; s.size() < seconds * 8000; ++i) {
        const test::Samples v = test::vowel(90.0 + 13.0 * static_cast<double>(i % 7), 160.0 - 9.0 * static_cast<double>(i % 5),
                                            6000 + 700 * (i % 4), 3000.0 + 2500.0 * static_cast<double>(i % 3));
        s.insert(s.end(), v.begin(), v.end());
        const test::Samples n = test::whiteNoise(30.0 + 20.0 * static_cast<double>(i % 4), 1500 + 300 * (i % 5), static_cast<unsigned>(i));
        s.insert(s.end(), n.begin(), n.end());
    }
    // The loop adds whole rounds and so overshoots; the cut makes the length exact, for instance
    // 112000 samples for 14 seconds. Tests that feed fixed pieces count on this.
    s.resize(seconds * 8000);
    return s;
}

// Feeds the same signal in pieces of several sizes, takes bytes after each feed and expects the
// one-call result once the header has been replaced.
TEST(Stream, PiecesOfAnySizeGiveTheBytesOfOneCall) {
    const test::Samples s = speechLike(14);
    for (unsigned form : {ZENC_OUTPUT_CONTAINER, ZENC_OUTPUT_WAVE}) {
        const Bytes whole = encoded(s, form);
        // Single samples, one less than a frame of 180 so that the piece borders drift through the
        // frames, a large block, and a size that splits the 112000 samples into 100000 and 12000.
        for (std::size_t piece : {1u, 179u, 4096u, 100000u}) {
            Stream stream(form);
            Bytes out;
            for (std::size_t at = 0; at < s.size(); at += piece) {
                ASSERT_EQ(zencStreamFeed(stream.p, s.data() + at, std::min(piece, s.size() - at)), ZENC_OK);
                stream.takeBytes(out);
            }
            // The flush ends the input and releases the frames still held back for context, so the
            // bytes have to be taken once more after it.
            ASSERT_EQ(zencStreamFlush(stream.p), ZENC_OK);
            stream.takeBytes(out);
            // Has to stop the test on a mismatch: the header is copied over the front of `out`
            // below, which needs room there.
            ASSERT_EQ(out.size(), whole.size());
            std::uint8_t header[112];
            std::size_t n = 0;
            // The header is asked for only after the flush and after the last bytes were taken;
            // MisuseIsRefused shows that it is refused earlier. The array serves both output
            // forms, and `n` says how much of it was filled.
            ASSERT_EQ(zencStreamHeader(stream.p, header, sizeof header, &n), ZENC_OK);
            std::copy(header, header + n, out.begin());
            EXPECT_EQ(out, whole) << "form " << form << ", pieces of " << piece;
        }
    }
}

// Bounds the delay of the encoder: no flush is made, so every frame counted here came out while
// input was still arriving.
TEST(Stream, FramesComeOutWhileTheInputGoesOn) {
    // Frames describe input at most one step and its context behind.
    const test::Samples s = speechLike(20);
    Stream stream(ZENC_OUTPUT_FRAMES);
    std::vector<ZencFrame> frames(200);
    std::size_t total = 0;
    // 20 seconds are 160000 samples, a multiple of 800, so the fixed piece length never reads past
    // the end.
    for (std::size_t at = 0; at < s.size(); at += 800) {
        ASSERT_EQ(zencStreamFeed(stream.p, s.data() + at, 800), ZENC_OK);
        std::size_t taken = 0;
        ASSERT_EQ(zencStreamTakeFrames(stream.p, frames.data(), frames.size(), &taken), ZENC_OK);
        total += taken;
        // Only whole frames count as fed: after the first piece 800 / 180 gives 4.
        const std::size_t fedFrames = (at + 800) / 180;
        // The allowance stands on the right because `fedFrames - total` could wrap around in
        // unsigned arithmetic. At the last piece 888 frames have been fed, so at least 634 must
        // have come out.
        EXPECT_LE(fedFrames, total + 252 + 2) << "at sample " << at;
    }
    EXPECT_GT(total, 0u);
}

TEST(Stream, LongInputsKeepNearlyEveryFrameOfTheWholeInputAnalysis) {
    // Beyond one window a decision that depends on frames outside it (a
    // louder frame to come, a pitch path settling late) may differ.
    const test::Samples s = speechLike(60);
    const std::uint32_t n = frameCount(s.size());
    std::vector<ZencFrame> whole(n), streamed(n);
    // `analyse` sees the whole input at once and is the reference; zencAnalyse is the public call
    // compared with it. Both fill exactly `n` frames.
    ASSERT_EQ(analyse(s.data(), s.size(), whole.data(), n), ZENC_OK);
    ASSERT_EQ(zencAnalyse(s.data(), s.size(), streamed.data(), n), ZENC_OK);
    std::size_t same = 0;
    for (std::uint32_t f = 0; f < n; ++f)
        same += std::equal(whole[f].fields, whole[f].fields + ZENC_FIELD_COUNT, streamed[f].fields);
    // Compared in whole numbers to keep rounding out of it. 60 seconds make about 2667 frames, of
    // which at most 26 may differ; a frame counts as the same only if all its fields are.
    EXPECT_GE(same * 100, static_cast<std::size_t>(n) * 99) << same << " of " << n << " frames the same";
}

// The library's whole-job conversion into a buffer with room for more
// than the container's frames; the frame count is the header's business.
std::vector<std::int16_t> decoded(const Bytes& container) {
    // Every container byte is counted as frame data, the header included, so the estimate is high:
    // a 56-byte header alone adds room for 8 frames. With the 4 extra frames, a decoder running on
    // past the last frame would show up as a longer result.
    std::vector<std::int16_t> buffer((container.size() * 8 / 54 + 4) * ZENC_FRAME_SAMPLES);
    DcmpParamBlock record{};
    record.recordSize = DCMP_RECORD_SIZE;
    // The record starts zeroed, so normal speed has to be set explicitly.
    record.timeScale = 1.0f;
    record.inputType = DCMP_IN_CONTAINER_BUFFER;
    record.inputSource = reinterpret_cast<DcmpAddress>(container.data());
    record.inputLength = static_cast<std::uint32_t>(container.size());
    record.outputType = DCMP_OUT_RAW_BUFFER;
    record.outputTarget = reinterpret_cast<DcmpAddress>(buffer.data());
    // Capacity and count are in bytes while the vector holds 16-bit samples, hence the factor 2
    // here and the division by 2 below.
    record.outputCapacity = static_cast<std::uint32_t>(buffer.size() * 2);
    record.outputSampleBytes = 2;
    EXPECT_EQ(dcmpZorvikDecompress(&record), 0);
    buffer.resize(record.outputCount / 2);
    return buffer;
}

// Makes the same comparison as the test before it, but on synthesised speech; it is skipped where
// the speech program or the resampler is missing.
TEST(Stream, LongSpeechKeepsNearlyEveryFrameOfTheWholeInputAnalysis) {
    // Four of the round-trip sentences, three times over: about 45 s.
    struct Case {
        const char* options;
        const char* text;
    };
    const Case cases[] = {
        {"-v en -p 40 -s 160", "The quick brown fox jumps over the lazy dog."},
        {"-v en+f3 -p 60 -s 150", "Please call Stella and ask her to bring these things with her from the store."},
        {"-v en-us -p 50 -s 170", "A decoder alone cannot make its own test material."},
        {"-v en-us+f2 -p 70 -s 155", "She sells sea shells by the sea shore on a sunny morning."},
    };
    test::Samples once;
    zorvik::test::TempDir dir;
    for (const Case& c : cases) {
        const std::string wav = dir.file("spoken.wav");
        // Options, path and text go through the shell, the last two in single quotes, so a
        // sentence added to the table must not contain an apostrophe. Each sentence overwrites the
        // same file, which is read before the next one is spoken.
        const std::string command = std::string("espeak-ng ") + c.options + " -w '" + wav + "' '" + c.text + "' 2>/dev/null";
        if (std::system(command.c_str()) != 0) GTEST_SKIP() << "espeak-ng is not available";
        const auto bytes = zorvik::test::readFileBytes(wav);
        std::int16_t* samples = nullptr;
        std::size_t count = 0;
        if (zencReadAudio(bytes.data(), bytes.size(), nullptr, &samples, &count) != ZENC_OK)
            GTEST_SKIP() << "this build has no resampler";
        // The samples belong to the library, so they are copied before zencFree.
        once.insert(once.end(), samples, samples + count);
        zencFree(samples);
    }
    test::Samples s;
    for (int i = 0; i < 3; ++i) s.insert(s.end(), once.begin(), once.end());
    const std::uint32_t n = frameCount(s.size());
    std::vector<ZencFrame> whole(n), streamed(n);
    ASSERT_EQ(analyse(s.data(), s.size(), whole.data(), n), ZENC_OK);
    ASSERT_EQ(zencAnalyse(s.data(), s.size(), streamed.data(), n), ZENC_OK);
    std::size_t same = 0;
    for (std::uint32_t f = 0; f < n; ++f)
        same += std::equal(whole[f].fields, whole[f].fields + ZENC_FIELD_COUNT, streamed[f].fields);
    EXPECT_GE(same * 100, static_cast<std::size_t>(n) * 99) << same << " of " << n << " frames the same";
}

// Leaves the header as the stream first wrote it, before the length was known, and checks that a
// decoder still gets the same audio as from the finished container.
TEST(Stream, TheOpenHeaderDecodesToTheEndOfTheStream) {
    const test::Samples s = speechLike(8);
    Stream stream(ZENC_OUTPUT_CONTAINER);
    Bytes open;
    ASSERT_EQ(zencStreamFeed(stream.p, s.data(), s.size()), ZENC_OK);
    ASSERT_EQ(zencStreamFlush(stream.p), ZENC_OK);
    stream.takeBytes(open);
    const Bytes closed = encoded(s, ZENC_OUTPUT_CONTAINER);
    ASSERT_EQ(open.size(), closed.size());
    // Bytes 20 to 23 hold the frame count, low byte first; all ones marks it as not yet known. The
    // top byte is cast to unsigned because 0xFF shifted by 24 does not fit a signed int.
    EXPECT_EQ(open[20] | open[21] << 8 | open[22] << 16 | static_cast<unsigned>(open[23]) << 24, 0xFFFFFFFFu);
    const auto fromOpen = decoded(open);
    EXPECT_EQ(fromOpen, decoded(closed));
    // Equality alone would also hold for two empty results, so the length is checked against the
    // frames of the input.
    EXPECT_EQ(fromOpen.size(), zencFrameCount(s.size()) * std::size_t{ZENC_FRAME_SAMPLES});
}

TEST(Stream, AudioBytesInPiecesAsTheWholeImage) {
    // A WAVE file at 16 kHz, two channels, with a chunk after its data.
    const test::Samples v = test::vowel(110, 140, 40000);
    // The RIFF size is left at 0, so reading must not depend on it. The rate bytes 0x80, 0x3E are
    // 16000, and the byte rate 0xFA00 is 64000, four bytes for each pair of samples.
    Bytes image = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0,
                   0x80, 0x3E, 0, 0, 0, 0xFA, 0, 0, 4, 0, 16, 0, 'd', 'a', 't', 'a'};
    const std::uint32_t data = static_cast<std::uint32_t>(v.size() * 4);
    for (int i = 0; i < 4; ++i) image.push_back(static_cast<std::uint8_t>(data >> (8 * i)));
    for (std::int16_t x : v)
        for (int c = 0; c < 2; ++c) {
            // Both channels carry the same sample, low byte first.
            image.push_back(static_cast<std::uint8_t>(x));
            image.push_back(static_cast<std::uint8_t>(x >> 8));
        }
    // The trailing chunk's content would read as samples of 32639, so taking it for audio would
    // change the encoded result.
    const Bytes list = {'L', 'I', 'S', 'T', 4, 0, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F};
    image.insert(image.end(), list.begin(), list.end());

    std::int16_t* samples = nullptr;
    std::size_t count = 0;
    const std::uint16_t status = zencReadAudio(image.data(), image.size(), nullptr, &samples, &count);
    if (status == ZENC_E_RESAMPLER) GTEST_SKIP() << "this build has no resampler";
    ASSERT_EQ(status, ZENC_OK);
    const Bytes whole = encoded(test::Samples(samples, samples + count), ZENC_OUTPUT_CONTAINER);
    zencFree(samples);
    // 44 is the exact length of the header up to the first sample; 1 and 7 split header fields and
    // samples across calls.
    for (std::size_t piece : {1u, 7u, 44u, 65536u}) {
        Stream stream(ZENC_OUTPUT_CONTAINER);
        Bytes out;
        for (std::size_t at = 0; at < image.size(); at += piece) {
            ASSERT_EQ(zencStreamFeedAudio(stream.p, image.data() + at, std::min(piece, image.size() - at)), ZENC_OK);
            stream.takeBytes(out);
        }
        ASSERT_EQ(zencStreamFlush(stream.p), ZENC_OK);
        stream.takeBytes(out);
        std::uint8_t header[56];
        std::size_t n = 0;
        ASSERT_EQ(zencStreamHeader(stream.p, header, sizeof header, &n), ZENC_OK);
        ASSERT_EQ(out.size(), whole.size());
        std::copy(header, header + n, out.begin());
        EXPECT_EQ(out, whole) << "pieces of " << piece;
        ZencInputFacts facts;
        ASSERT_EQ(zencStreamInputFacts(stream.p, &facts), ZENC_OK);
        EXPECT_EQ(facts.kind, 1u);
        EXPECT_EQ(facts.sampleRate, 16000u);
        EXPECT_EQ(facts.channels, 2u);
        // The declared size comes from the data chunk's header and `dataBytes` from what was
        // consumed; their equality shows that the trailing chunk was not counted.
        EXPECT_EQ(facts.declaredBytes, data);
        EXPECT_EQ(facts.dataBytes, data);
    }
}

TEST(Stream, AStreamingWritersDataSizeRunsToTheEnd) {
    // arecord and sox on a pipe state 0x7FFFFFFF or 0xFFFFFFFF data bytes.
    const test::Samples v = test::vowel(120, 150, 20000);
    // The data size reads 0x7FFFFFFF, far beyond what follows, so the end of the bytes has to end
    // the audio. At 8000 Hz and one channel no resampler is needed, and nothing is skipped.
    Bytes image = {'R', 'I', 'F', 'F', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                   1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a', 0xFF, 0xFF, 0xFF, 0x7F};
    for (std::int16_t x : v) {
        image.push_back(static_cast<std::uint8_t>(x));
        image.push_back(static_cast<std::uint8_t>(x >> 8));
    }
    const Bytes whole = encoded(v, ZENC_OUTPUT_CONTAINER);
    Stream stream(ZENC_OUTPUT_CONTAINER);
    Bytes out;
    for (std::size_t at = 0; at < image.size(); at += 1000) {
        ASSERT_EQ(zencStreamFeedAudio(stream.p, image.data() + at, std::min<std::size_t>(1000, image.size() - at)), ZENC_OK);
        stream.takeBytes(out);
    }
    ASSERT_EQ(zencStreamFlush(stream.p), ZENC_OK);
    stream.takeBytes(out);
    ASSERT_EQ(out.size(), whole.size());
    // Compared from byte 56 on, behind the header: the stream's header was not replaced here and
    // still has its open frame count.
    EXPECT_TRUE(std::equal(out.begin() + 56, out.end(), whole.begin() + 56));
    std::int16_t* samples = nullptr;
    std::size_t count = 0;
    ASSERT_EQ(zencReadAudio(image.data(), image.size(), nullptr, &samples, &count), ZENC_OK);
    EXPECT_EQ(count, v.size());
    zencFree(samples);
}

TEST(Stream, MisuseIsRefused) {
    ZencStream* s = nullptr;
    EXPECT_EQ(zencStreamOpen(7, nullptr, &s), ZENC_E_ARGUMENT);
    // A refused open leaves the pointer null, so there is nothing to close.
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(zencStreamOpen(ZENC_OUTPUT_CONTAINER, nullptr, nullptr), ZENC_E_ARGUMENT);
    Stream frames(ZENC_OUTPUT_FRAMES), bytes(ZENC_OUTPUT_CONTAINER);
    std::uint8_t buffer[112];
    std::size_t n = 0;
    // Each output form has its own take call; the other one is refused.
    EXPECT_EQ(zencStreamTakeBytes(frames.p, buffer, sizeof buffer, &n), ZENC_E_ARGUMENT);
    ZencFrame frame;
    EXPECT_EQ(zencStreamTakeFrames(bytes.p, &frame, 1, &n), ZENC_E_ARGUMENT);
    EXPECT_EQ(zencStreamHeader(bytes.p, buffer, sizeof buffer, &n), ZENC_E_ARGUMENT) << "before the flush";
    const std::int16_t x[4] = {};
    // The first feed settles the kind of input: after samples, file bytes are refused.
    ASSERT_EQ(zencStreamFeed(bytes.p, x, 4), ZENC_OK);
    EXPECT_EQ(zencStreamFeedAudio(bytes.p, buffer, 4), ZENC_E_ARGUMENT) << "samples and file bytes mixed";
    ASSERT_EQ(zencStreamFlush(bytes.p), ZENC_OK);
    EXPECT_EQ(zencStreamFeed(bytes.p, x, 4), ZENC_E_ARGUMENT) << "after the flush";
    // The flush alone is not enough for the header; the output has to be taken first, even for
    // these four samples.
    EXPECT_EQ(zencStreamHeader(bytes.p, buffer, sizeof buffer, &n), ZENC_E_ARGUMENT) << "frames not taken";
    // Closing null is allowed, and the destructor of `Stream` needs that after a failed open.
    zencStreamClose(nullptr);
}

}  // namespace
}  // namespace zorvik::enc
